/*
 * Fills the shell's hook table with the account's start-up steps, sync and user-scoped values, and
 * builds two account views for other features. The three steps share one shape: a plain function
 * reads its services from the container at the moment of the call, then hands them to a coroutine
 * that owns them until it ends. So the container is touched only before the first suspension, and
 * no coroutine keeps a reference to it. installAccount runs installRightsHooks among four
 * installers that are given the same table.
 */
#include "app/account/account_module.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/account/domain/rights/server_sync_providers.h"
#include "app/account/ui/pages/account_hooks.h"
#include "app/account/ui/pages/account_screen_hooks.h"
#include "app/account/ui/views/capacity_card.h"
#include "app/account/ui/views/sign_out_button.h"
#include "app/account/ui/views/signed_out_view.h"
#include "app/shell/container/feature_hooks.h"

namespace ovra {

namespace rights_hooks_detail {

QCoro::Task<void> nothingToLoad() { co_return; }

// Wraps an error in a task that has nothing else to do, so callers of syncAll get a read failure
// the same way as a failed sync.
QCoro::Task<Result<ServerSyncSummary>> syncFailed(AppErrorPtr error) {
  co_return Result<ServerSyncSummary>(Failure(std::move(error)));
}

// Each step holds the service it runs for the whole run, so a container going away frees nothing in use.
QCoro::Task<void> loadHintWith(std::shared_ptr<MembershipService> membership,
                               std::shared_ptr<MembershipHintHolder> hints) {
  QCoro::Task<Result<std::optional<Membership>>> resolving = membership->resolveActiveMembership();
  const Result<std::optional<Membership>> resolved = co_await std::move(resolving);
  // A failed resolve passes an empty hint on instead of leaving the holder untouched.
  hints->setHint(resolved.isSuccess() ? MembershipHint::fromMembership(resolved.value()) : std::nullopt);
}

QCoro::Task<void> loadMembershipHint(ServiceContainer &container) {
  std::shared_ptr<MembershipService> membership;
  std::shared_ptr<MembershipHintHolder> hints;
  try {
    membership = container.read(membershipServiceProvider);
    hints = container.read(membershipHintHolderProvider);
  } catch (...) {
    // Any error here only means no hint: the rights card then waits for the real values.
    return nothingToLoad();
  }
  return loadHintWith(std::move(membership), std::move(hints));
}

QCoro::Task<Result<ServerSyncSummary>> syncWith(std::shared_ptr<ServerSync> sync) {
  QCoro::Task<Result<ServerSyncOutcome>> running = sync->syncAll();
  const Result<ServerSyncOutcome> outcome = co_await std::move(running);
  if (outcome.isFailure()) co_return Result<ServerSyncSummary>(Failure(outcome.error()));
  // Only the entitlement flag of the outcome goes into the summary; a failed sync keeps its own
  // error.
  co_return Result<ServerSyncSummary>(Success(ServerSyncSummary{outcome.value().entitlementOk}));
}

QCoro::Task<Result<ServerSyncSummary>> syncAll(ServiceContainer &container) {
  std::shared_ptr<ServerSync> sync;
  try {
    sync = container.read(serverSyncProvider);
  } catch (...) {
    return syncFailed(AppError::fromCurrent());
  }
  return syncWith(std::move(sync));
}

QCoro::Task<bool> recoverWith(std::shared_ptr<ServerSync> sync) {
  QCoro::Task<bool> running = sync->recoverMissingEntitlement();
  const bool recovered = co_await std::move(running);
  co_return recovered;
}

// Unlike syncAll, a failing container read is not turned into a result here: it is thrown from the
// call itself, before a task exists.
QCoro::Task<bool> recoverMissingEntitlement(ServiceContainer &container) {
  std::shared_ptr<ServerSync> sync = container.read(serverSyncProvider);
  return recoverWith(std::move(sync));
}

}  // namespace rights_hooks_detail

void installRightsHooks(FeatureHooks &hooks) {
  namespace d = rights_hooks_detail;
  hooks.loadMembershipHint = d::loadMembershipHint;
  hooks.syncAll = d::syncAll;
  hooks.recoverMissingEntitlement = d::recoverMissingEntitlement;
  hooks.setUserScoped(UserScopedSlot::entitlements, entitlementsProvider);
  hooks.setUserScoped(UserScopedSlot::activeMembership, activeMembershipProvider);
  hooks.setUserScoped(UserScopedSlot::capacityPacks, capacityPacksProvider);
}

void installAccount(FeatureHooks &hooks) {
  installAccountHooks(hooks);
  installRightsHooks(hooks);
  installSignOutHooks(hooks);
  installAccountScreenHooks(hooks);
}

QWidget *makeSignedOutView(QWidget *parent) { return new SignedOutView(parent); }

QWidget *makeCapacityCard(ServiceContainer &container, QWidget *parent) { return new CapacityCard(container, parent); }

}  // namespace ovra
