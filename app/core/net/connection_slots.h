#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <deque>
#include <map>
#include <memory>

namespace ovra {

class ConnectionSlots;

// One request's place at an origin: admitted at once, or queued until a running request to the same
// origin ends. Destroying the ticket gives the place back (or leaves the queue).
class ConnectionTicket : public QObject {
  Q_OBJECT
 public:
  ~ConnectionTicket() override;

  bool isAdmitted() const { return m_state == State::admitted; }
  bool isWaiting() const { return m_state == State::waiting; }
  // Leaves the queue without being admitted (the caller gave up); emits decided().
  void withdraw();

 Q_SIGNALS:
  // Emitted once when a waiting ticket is admitted or withdrawn.
  void decided();

 private:
  friend class ConnectionSlots;
  enum class State { waiting, admitted, withdrawn };
  struct Shared;
  ConnectionTicket(std::weak_ptr<Shared> shared, QString origin);

  std::weak_ptr<Shared> m_shared;
  QString m_origin;
  State m_state = State::waiting;
};

// Admits at most perOrigin requests per origin at a time and queues the rest in order of arrival.
// Qt's network access manager opens a fixed number of connections per host and queues what is beyond
// them; handing it no more than it runs means our connect timer starts when a request really starts to
// connect, not while it waits behind slow answers to other requests.
class ConnectionSlots {
 public:
  explicit ConnectionSlots(int perOrigin);
  ~ConnectionSlots();

  std::unique_ptr<ConnectionTicket> enter(const QUrl &url);

  // "scheme://host:port" with the scheme's default port filled in.
  static QString originOf(const QUrl &url);

 private:
  std::shared_ptr<ConnectionTicket::Shared> m_shared;
};

}  // namespace ovra
