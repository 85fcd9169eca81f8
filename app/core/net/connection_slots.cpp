/*
 * Limits how many tickets per origin are admitted at once and queues the others first in, first
 * out. enter admits a ticket or queues it; destroying or withdrawing the ticket goes through
 * Shared::leave, which admits the next ones. Tickets hold the shared state weakly, so one that
 * outlives its ConnectionSlots just skips the bookkeeping.
 */
#include "app/core/net/connection_slots.h"

namespace ovra {

struct ConnectionTicket::Shared {
  struct Origin {
    int admitted = 0;
    // The raw pointers stay valid because a ticket's destructor takes it out of this queue.
    std::deque<ConnectionTicket *> waiting;
  };
  int perOrigin = 1;
  std::map<QString, Origin> origins;

  // Hands free places to the longest-waiting tickets.
  void admitWaiting(const QString &key) {
    const auto it = origins.find(key);
    if (it == origins.end()) return;
    Origin &origin = it->second;
    while (origin.admitted < perOrigin && !origin.waiting.empty()) {
      ConnectionTicket *next = origin.waiting.front();
      origin.waiting.pop_front();
      ++origin.admitted;
      next->m_state = State::admitted;
      // QCoro resumes a coroutine awaiting this signal from the event loop, never inside this call.
      emit next->decided();
    }
    // Idle origins are dropped so that the map does not keep an entry for each host ever used.
    if (origin.admitted == 0 && origin.waiting.empty()) origins.erase(it);
  }

  // With two places and A and B admitted, C waits; when A leaves, admitted falls to 1 and C brings
  // it back to 2.
  void leave(ConnectionTicket *ticket) {
    const auto it = origins.find(ticket->m_origin);
    if (it == origins.end()) return;
    if (ticket->m_state == State::admitted) {
      --it->second.admitted;
    } else {
      auto &waiting = it->second.waiting;
      std::erase(waiting, ticket);
    }
    admitWaiting(ticket->m_origin);
  }
};

ConnectionTicket::ConnectionTicket(std::weak_ptr<Shared> shared, QString origin)
    : m_shared(std::move(shared)), m_origin(std::move(origin)) {}

ConnectionTicket::~ConnectionTicket() {
  if (m_state == State::withdrawn) return;
  if (const auto shared = m_shared.lock()) shared->leave(this);
}

void ConnectionTicket::withdraw() {
  if (m_state != State::waiting) return;
  if (const auto shared = m_shared.lock()) shared->leave(this);
  m_state = State::withdrawn;
  emit decided();
}

ConnectionSlots::ConnectionSlots(int perOrigin) : m_shared(std::make_shared<ConnectionTicket::Shared>()) {
  // With zero places no ticket would ever be admitted.
  m_shared->perOrigin = std::max(1, perOrigin);
}

ConnectionSlots::~ConnectionSlots() = default;

std::unique_ptr<ConnectionTicket> ConnectionSlots::enter(const QUrl &url) {
  const QString key = originOf(url);
  std::unique_ptr<ConnectionTicket> ticket(new ConnectionTicket(m_shared, key));
  auto &origin = m_shared->origins[key];
  if (origin.admitted < m_shared->perOrigin && origin.waiting.empty()) {
    ++origin.admitted;
    ticket->m_state = ConnectionTicket::State::admitted;
  } else {
    origin.waiting.push_back(ticket.get());
  }
  return ticket;
}

// Scheme and host are lowercased so that spellings of one origin share a count. Without an
// explicit port, https gets 443 and any other scheme 80.
QString ConnectionSlots::originOf(const QUrl &url) {
  const QString scheme = url.scheme().toLower();
  const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
  return scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

}  // namespace ovra
