/*
 * Brings the local state in line with the service in a fixed order: configuration, session, then
 * for a signed-in user the device and the rights statement. A statement goes to the in-memory
 * holder first, and only if the holder keeps it are the membership and capacity packs stored.
 * Recovery reuses the same statement path while none is held. The coroutines use this object after
 * their awaits, so it must outlive them.
 */
#include "app/account/domain/rights/server_sync.h"

#include "app/core/clock.h"
#include "app/core/run_guarded.h"

namespace ovra {

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QString ServerSyncOutcome::toString() const {
  return QStringLiteral("ServerSyncOutcome(config: ") + flag(configOk) + QStringLiteral(", session: ") +
         sessionRefreshStatusName(session) + QStringLiteral(", device: ") + flag(deviceOk) +
         QStringLiteral(", entitlement: ") + flag(entitlementOk) + QLatin1Char(')');
}

ServerSync::ServerSync(Parts parts, QObject *parent) : QObject(parent), parts_(std::move(parts)) {
  // Only a missing clock is filled in; the other parts are used without a check.
  if (!parts_.clock) parts_.clock = &Clock::system();
}

QCoro::Task<Result<ServerSyncOutcome>> ServerSync::syncAll() {
  // A named local, so the callable stays in the coroutine's frame until the guarded run has
  // finished.
  auto operation = [this]() { return syncAllBody(); };
  Result<ServerSyncOutcome> result = co_await runGuarded(operation);
  if (result.isFailure()) {
    log_.warning(QStringLiteral("server sync failed"), {}, result.error());
  } else if (!closed_) {
    emit outcomeAdded(result.value());
  }
  co_return result;
}

// A failed step is recorded in the outcome and does not stop the later ones. Device and
// entitlement keep their initial values when nobody is signed in.
QCoro::Task<ServerSyncOutcome> ServerSync::syncAllBody() {
  ServerSyncOutcome outcome;
  const Result<RemoteConfig> config = co_await parts_.config->refresh();
  outcome.configOk = config.isSuccess();
  if (config.isFailure())
    log_.info(QStringLiteral("server config unavailable, keep local snapshot"),
              {{"reason", codeName(config.error()->code())}});
  outcome.session = co_await ServerSyncSteps::refreshSessionAtStart(parts_.refreshSession);
  // Asked after the refresh, so the answer reflects what the refresh did to the session.
  const bool signedIn = co_await parts_.session->hasSession();
  if (signedIn) {
    outcome.deviceOk = co_await parts_.steps->syncDevice();
    const std::optional<ServerEntitlement> statement = co_await syncEntitlement(false);
    outcome.entitlementOk = statement.has_value();
  }
  co_return outcome;
}

QCoro::Task<ServerEntitlement> ServerSync::fetchStatement() {
  ServerEntitlement statement = co_await parts_.api->fetch();
  co_return statement;
}

// Gives the statement only when it was fetched and the holder kept it; none covers both a failed
// fetch and a changed account. The probe flag affects only how loudly a failed fetch is logged.
QCoro::Task<std::optional<ServerEntitlement>> ServerSync::syncEntitlement(bool probe) {
  // The statement belongs to whoever is signed in when it is asked for.
  const std::optional<QString> requestedFor = co_await parts_.session->currentUserId();
  auto operation = [this]() { return fetchStatement(); };
  const Result<ServerEntitlement> fetched = co_await runGuarded(operation);
  if (fetched.isFailure()) {
    const LogData reason{{"reason", codeName(fetched.error()->code())}};
    if (probe)
      log_.debug(QStringLiteral("entitlement probe failed, keep waiting"), reason);
    else
      log_.info(QStringLiteral("entitlement fetch failed, keep local calculation"), reason);
    co_return std::nullopt;
  }
  const ServerEntitlement statement = fetched.value();
  const bool kept = co_await parts_.holder->set(statement, requestedFor);
  // A refused statement belongs to another account, so nothing of it may reach the stored records.
  if (!kept) co_return std::nullopt;
  co_await cacheServerMembership(statement, requestedFor);
  // A failure is logged by the repository and does not change the outcome.
  co_await parts_.membership->saveServerCapacityPacks(statement.capacityPacks(), requestedFor);
  co_return statement;
}

QCoro::Task<void> ServerSync::refreshEntitlement() { co_await syncEntitlement(false); }

QCoro::Task<void> ServerSync::cacheServerMembership(ServerEntitlement statement,
                                                    std::optional<QString> requestedForUserId) {
  // Asked again because the account may have changed during the awaits since the request was sent.
  const std::optional<QString> userId = co_await parts_.session->currentUserId();
  if (!userId || userId->isEmpty()) co_return;
  if (userId != requestedForUserId) {
    log_.info(QStringLiteral("server membership dropped, account changed meanwhile"));
    co_return;
  }
  // Needs both the VIP flag and an expiry; a VIP statement without an expiry takes the clearing
  // path below.
  if (statement.vip && statement.expire) {
    Membership membership;
    // Derived from the user alone, so each sync for user "42" yields "server:42" rather than a new
    // id.
    membership.id = QStringLiteral("server:") + *userId;
    membership.userId = *userId;
    membership.planId = QStringLiteral("server");
    membership.tier = MembershipTier::vip;
    membership.status = MembershipStatus::active;
    membership.source = MembershipSource::purchase;
    // The moment of this sync, not the start of the purchase, so it moves forward with each sync.
    membership.startAt = parts_.clock->nowUtc();
    membership.expireAt = statement.expire->toUTC();
    const Result<void> saved = co_await parts_.membership->saveMembership(membership);
    if (saved.isFailure()) log_.warning(QStringLiteral("cache server membership failed"), {}, saved.error());
    co_return;
  }
  // The statement grants no dated VIP, so a membership cached earlier must not go on counting.
  const Result<void> cleared = co_await parts_.membership->clearMembership();
  if (cleared.isFailure()) log_.warning(QStringLiteral("clear server membership failed"), {}, cleared.error());
}

// Answers true only when this call ends with a statement held; false also covers one already held
// and a recovery under way.
QCoro::Task<bool> ServerSync::recoverMissingEntitlement() {
  if (parts_.holder->holdsStatement() || recovering_) co_return false;
  // Set before the first await, so a second call arriving during the fetch turns back. Both exits
  // below must reset it, or later recoveries would be refused.
  recovering_ = true;
  try {
    const bool recovered = co_await recoverBody();
    recovering_ = false;
    co_return recovered;
  } catch (...) {
    recovering_ = false;
    throw;
  }
}

QCoro::Task<bool> ServerSync::recoverBody() {
  const bool signedIn = co_await parts_.session->hasSession();
  if (!signedIn) co_return false;
  co_await syncEntitlement(true);
  // Asks the holder rather than the sync's result, so a statement stored by another sync in the
  // meantime counts as recovered too.
  co_return parts_.holder->holdsStatement();
}

}  // namespace ovra
