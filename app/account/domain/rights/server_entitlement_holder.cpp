/*
 * Holds the latest statement and decides whether an arriving one may replace it. set checks the
 * account across an await before storing; storing or clearing then resets the waiting state and
 * announces the value.
 */
#include "app/account/domain/rights/server_entitlement_holder.h"

namespace ovra {

void EntitlementLoadWaiter::onCompleted(std::function<void()> callback) {
  if (completed_) {
    callback();
    return;
  }
  callbacks_.push_back(std::move(callback));
}

void EntitlementLoadWaiter::complete() {
  if (completed_) return;
  completed_ = true;
  // Taken out before running, with completed_ already set, so a callback that registers another
  // has it run at once and leaves this loop's list alone.
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  for (auto &callback : callbacks) callback();
}

ServerEntitlementHolder::ServerEntitlementHolder(UserIdReader currentUserId, QObject *parent)
    : QObject(parent), currentUserId_(std::move(currentUserId)) {}

QCoro::Task<bool> ServerEntitlementHolder::set(ServerEntitlement statement, std::optional<QString> requestedForUserId) {
  // Remembered before the await: if clear() runs meanwhile, the number differs even when the same
  // user is signed in again.
  const quint64 generation = generation_;
  std::optional<QString> current;
  if (currentUserId_) current = co_await currentUserId_();
  // An absent id and an empty one both count as nobody.
  const auto normalized = [](const std::optional<QString> &id) { return id.value_or(QString()); };
  if (generation != generation_ || normalized(current) != normalized(requestedForUserId)) {
    log_.info(QStringLiteral("entitlement statement dropped, account changed meanwhile"));
    co_return false;
  }
  store(std::move(statement));
  co_return true;
}

void ServerEntitlementHolder::store(ServerEntitlement statement) {
  value_ = std::move(statement);
  gaveUp_ = false;
  if (auto waiter = std::exchange(pending_, nullptr)) waiter->complete();
  emit changed(value_);
}

void ServerEntitlementHolder::clear() {
  ++generation_;
  value_.reset();
  pending_.reset();
  gaveUp_ = false;
  emit changed(value_);
}

std::shared_ptr<EntitlementLoadWaiter> ServerEntitlementHolder::whenLoaded() {
  if (!value_ && !gaveUp_) {
    if (!pending_) pending_ = std::make_shared<EntitlementLoadWaiter>();
    return pending_;
  }
  auto done = std::make_shared<EntitlementLoadWaiter>();
  done->complete();
  return done;
}

bool ServerEntitlementHolder::giveUpWaiting() {
  // Does not complete a waiter already handed out; that one still waits for a statement.
  gaveUp_ = true;
  return true;
}

}  // namespace ovra
