/*
 * Computes entitlements from local snapshots, the held statement and the configuration, and keeps
 * the last plain result for a short time. Both public overloads go through guardedCompute, which
 * checks the cache and runs computeBody; that gathers the inputs and hands them to
 * EntitlementService. Errors inside the bodies are raised and become failures at the surrounding
 * runGuarded. Snapshot writes drop the cache before they reach the repository, so a later plain
 * computation reads the tables again.
 */
#include "app/account/domain/rights/membership_service.h"

#include "app/account/domain/rights/entitlement_work.h"
#include "app/account/domain/rights/record_json.h"
#include "app/core/run_guarded.h"

#include <algorithm>

namespace ovra {

namespace {

// Microseconds, 15 seconds in all. The comparison is strict: a result aged 14,999,999 is still
// served, one aged 15,000,000 is computed again.
constexpr qint64 kCacheMicros = 15'000'000;

AppErrorPtr notConnected() {
  return AppError::create(AppErrorCode::entitlementRequired, QStringLiteral("会员权益暂不可用"));
}

// One count shared by all services in the process. It is a plain int without locking, so
// computations have to start and finish on the same thread.
int &membershipComputationsRunning() {
  static int count = 0;
  return count;
}

// Counts one computation for as long as its frame runs.
struct MembershipComputationInFlight {
  MembershipComputationInFlight() { ++membershipComputationsRunning(); }
  ~MembershipComputationInFlight() { --membershipComputationsRunning(); }
  // A copy would be counted down on destruction without having been counted up.
  MembershipComputationInFlight(const MembershipComputationInFlight &) = delete;
  MembershipComputationInFlight &operator=(const MembershipComputationInFlight &) = delete;
};

}  // namespace

int entitlementComputationsRunning() { return membershipComputationsRunning(); }

qint64 maxConcurrentTasks(const RemoteConfig &config) {
  // A configured 0 gives 1 and 100 gives 64; without a configured value the default 8 applies.
  return std::clamp<qint64>(config.getInt(QStringLiteral("task.scheduler.maxConcurrent"), 8), 1, 64);
}

MembershipService::MembershipService() = default;

MembershipService::MembershipService(Sources sources) : sources_(std::move(sources)) {
  // The clock must be filled in before the next line, because EntitlementService keeps a reference
  // to it.
  if (!sources_.clock) sources_.clock = &Clock::system();
  entitlementService_ = std::make_unique<EntitlementService>(*sources_.clock);
}

// The fallback matters for a service built without sources, whose clock stays null.
QDateTime MembershipService::nowUtc() const { return (sources_.clock ? sources_.clock : &Clock::system())->nowUtc(); }

void MembershipService::invalidateEntitlementsCache() {
  cached_.reset();
  cachedAt_.reset();
}

QCoro::Task<Result<Entitlements>> MembershipService::computeEntitlements() {
  return guardedCompute(std::nullopt, std::nullopt, true);
}

QCoro::Task<Result<Entitlements>> MembershipService::computeEntitlements(EntitlementRequest request) {
  // A request with both fields unset is plain and shares the cache. A grant list that is given but
  // empty is not plain.
  const bool plain = !request.rewardGrants && !request.synced;
  return guardedCompute(std::move(request.rewardGrants), request.synced, plain);
}

QCoro::Task<Result<Entitlements>> MembershipService::guardedCompute(std::optional<std::vector<RewardGrant>> grants,
                                                                    std::optional<bool> synced, bool plain) {
  // Only the Sources constructor can set a repository, so passing this check also means that the
  // clock and entitlementService_ used below exist.
  if (!connected()) co_return Result<Entitlements>(Failure(notConnected()));
  const MembershipComputationInFlight running;
  if (plain && cached_ && cachedAt_ && (sources_.clock->now() - *cachedAt_).count() < kCacheMicros)
    co_return Result<Entitlements>(Success(Entitlements(*cached_)));
  auto operation = [this, grants = grants.value_or(std::vector<RewardGrant>{}), synced]() {
    return computeBody(grants, synced.value_or(true));
  };
  Result<Entitlements> result = co_await runGuarded(std::move(operation));
  // A failure leaves the cache untouched, and it was empty or too old to get here on a plain call,
  // so the next plain call tries again.
  if (result.isFailure()) {
    log_.warning(QStringLiteral("compute entitlements failed"), {}, result.error());
  } else if (plain) {
    cached_ = result.value();
    // The age counts from the end of the computation, so time spent waiting for the first
    // statement does not shorten it.
    cachedAt_ = sources_.clock->now();
  }
  co_return result;
}

ServerEntitlementFigures MembershipService::heldFigures() const {
  ServerEntitlementFigures figures;
  // Without a statement the figures stay 0, which raises nothing above the configured values.
  if (!sources_.holder || !sources_.holder->value()) return figures;
  const ServerEntitlement &held = *sources_.holder->value();
  figures.accelerationCards = held.accelerationCards;
  figures.baseCapacityBytes = ServerEntitlement::bytesOf(held.baseCapacityBytes);
  figures.concurrent = held.concurrent;
  figures.packCapacityBytes = ServerEntitlement::bytesOf(held.packCapacityBytes);
  return figures;
}

QCoro::Task<Entitlements> MembershipService::computeBody(std::vector<RewardGrant> grants, bool synced) {
  EntitlementInputs inputs;
  // One instant serves both lookups and the computation itself, even when the wait in between
  // takes seconds.
  inputs.now = nowUtc();
  inputs.membership = co_await resolveBody(inputs.now);
  // Having no active VIP may only mean that the first statement has not arrived yet, so wait once
  // and look again. With an active one there is no wait. If there is still none, the computation
  // goes on without a membership.
  if (!inputs.membership) {
    if (sources_.awaitServerEntitlementAtStart) co_await sources_.awaitServerEntitlementAtStart();
    inputs.membership = co_await resolveBody(inputs.now);
  }
  const Result<std::vector<CapacityPack>> packs = co_await sources_.repository->loadCapacityPacks();
  // Raised so that the whole computation fails; carrying on would pass unreadable packs off as
  // having none.
  if (packs.isFailure()) packs.error()->raise();
  inputs.packs = packs.value();
  // Read after the waits above, so a statement that arrived meanwhile counts.
  inputs.server = heldFigures();
  inputs.grants = std::move(grants);
  inputs.synced = synced;
  const RemoteConfig config = sources_.config ? sources_.config() : RemoteConfig::bundled();
  co_return entitlementService_->compute(inputs, config);
}

QCoro::Task<std::optional<Membership>> MembershipService::resolveBody(QDateTime at) {
  const Result<std::optional<Membership>> loaded = co_await sources_.repository->loadMembership();
  if (loaded.isFailure()) loaded.error()->raise();
  const std::optional<Membership> &membership = loaded.value();
  // An ended, inactive or free membership gives the same answer as no row: a success holding none.
  if (membership && membership->isActiveVipAt(at)) co_return membership;
  co_return std::nullopt;
}

QCoro::Task<Result<std::optional<Membership>>> MembershipService::resolveActiveMembership(std::optional<QDateTime> at) {
  if (!connected()) co_return Result<std::optional<Membership>>(Failure(notConnected()));
  const QDateTime when = at ? at->toUTC() : nowUtc();
  auto operation = [this, when]() { return resolveBody(when); };
  Result<std::optional<Membership>> result = co_await runGuarded(operation);
  result.onFailure(
      [this](const AppError &error) { log_.warning(QStringLiteral("resolve active membership failed"), {}, error); });
  co_return result;
}

QCoro::Task<Result<void>> MembershipService::saveMembership(Membership membership) {
  if (!connected()) co_return Result<void>(Failure(notConnected()));
  log_.info(QStringLiteral("membership snapshot saved"), {{"tier", nameOf(membership.tier)},
                                                          {"source", nameOf(membership.source)},
                                                          {"expireAt", record_json::isoOrNull(membership.expireAt)}});
  // Dropped whether or not the write then succeeds; the cost is at most one extra computation.
  invalidateEntitlementsCache();
  Result<void> result = co_await sources_.repository->saveMembership(std::move(membership));
  co_return result;
}

QCoro::Task<Result<void>> MembershipService::clearMembership() {
  if (!connected()) co_return Result<void>(Failure(notConnected()));
  log_.info(QStringLiteral("membership snapshot cleared by server"));
  invalidateEntitlementsCache();
  Result<void> result = co_await sources_.repository->clearMembership();
  co_return result;
}

QCoro::Task<Result<void>> MembershipService::saveServerCapacityPacks(std::vector<CapacityPack> packs,
                                                                     std::optional<QString> requestedForUserId) {
  if (!connected()) co_return Result<void>(Failure(notConnected()));
  invalidateEntitlementsCache();
  // An unknown requester counts as nobody: only a statement fetched while signed out may then apply, and
  // with nobody signed in nothing is written anyway.
  Result<void> result =
      co_await sources_.repository->saveCapacityPacks(std::move(packs), requestedForUserId.value_or(QString()));
  co_return result;
}

std::shared_ptr<EntitlementLoadWaiter> MembershipService::whenEntitlementLoaded() {
  if (sources_.holder) return sources_.holder->whenLoaded();
  // With no holder there is no statement to wait for, so the caller gets a waiter that is already
  // complete and does not hang.
  auto done = std::make_shared<EntitlementLoadWaiter>();
  done->complete();
  return done;
}

}  // namespace ovra
