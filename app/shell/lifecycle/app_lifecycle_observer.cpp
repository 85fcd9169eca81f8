/*
 * Turns lifecycle changes, network reports and two periodic timers into cache invalidations and
 * server calls. Leaving stamps backgroundedAt_; returning takes the stamp, measures the time away
 * and passes it to refreshOnResume, which a restored connection also reaches, without a time. Both
 * routes share lastSyncAt_, so a sync started by one holds off the other. The coroutines may
 * outlive the observer, so they hold their own guarded container pointer and check it again after
 * waiting.
 */
#include "app/shell/lifecycle/app_lifecycle_observer.h"

#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"

namespace ovra {

QString appResumeReasonName(AppResumeReason reason) {
  return reason == AppResumeReason::resume ? QStringLiteral("resume") : QStringLiteral("networkRestored");
}

AppLifecycleObserver::AppLifecycleObserver(ServiceContainer &container, AppLifecycleSource &source, const Clock &clock,
                                           TimerSource &timers, Config config, QObject *parent)
    : QObject(parent), container_(&container), clock_(clock), config_(config) {
  // A return within the sync interval of the start does not sync again.
  lastSyncAt_ = clock_.now();
  connect(&source, &AppLifecycleSource::stateChanged, this, &AppLifecycleObserver::didChangeAppLifecycleState);
  // The source may have a state before the connection exists; a hidden one starts the time away
  // now, a resumed one does nothing.
  if (source.state()) didChangeAppLifecycleState(*source.state());

  auto &hooks = featureHooks();
  // Assuming a connection means the first report cannot look like a restored one: connected after
  // true is no change.
  lastConnected_ = true;
  std::weak_ptr<bool> alive = alive_;
  deviceState_ = hooks.watchDeviceState(container, [this, alive](const DeviceStateView &state) {
    if (alive.expired()) return;
    onDeviceState(state);
  });

  // Both timers tick for the observer's life; their work is skipped, not postponed, while away.
  keepAlive_ = timers.periodic(config_.keepAliveInterval, [this] {
    if (inForeground() && consented()) spawnGuarded(refreshSessionIfPresent(), QStringLiteral("session keep-alive"));
  });
  entitlementRetry_ = timers.periodic(config_.entitlementRetryInterval, [this] {
    if (inForeground() && consented()) spawnGuarded(retrySnapshotRecovery(), QStringLiteral("rights recovery"));
  });
}

AppLifecycleObserver::~AppLifecycleObserver() { *alive_ = false; }

bool AppLifecycleObserver::consented() const { return container_ && container_->read(consentedStartFlag); }

void AppLifecycleObserver::didChangeAppLifecycleState(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
      // The first stamp is kept: hidden at 0 s, paused at 20 s and resumed at 35 s counts as 35 s
      // away, past the default 30 s; restamping would give 15 s.
      if (!backgroundedAt_) backgroundedAt_ = clock_.now();
      break;
    case AppLifecycleState::resumed: {
      // Taking the stamp also puts inForeground() back to true. Resuming from inactive alone finds
      // no stamp and refreshes nothing.
      const auto since = std::exchange(backgroundedAt_, std::nullopt);
      if (!since) return;
      const auto away = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - *since);
      if (away >= config_.minimumAway) refreshOnResume(AppResumeReason::resume, away);
      break;
    }
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
      break;
  }
}

void AppLifecycleObserver::refreshOnResume(AppResumeReason reason, std::optional<std::chrono::milliseconds> away) {
  if (!container_) return;
  const auto &hooks = featureHooks();
  // A restored connection carries no time away, so it leaves the lists alone. With the defaults a
  // return after 6 minutes rebuilds them even when the sync below is skipped.
  if (away && *away >= config_.rebuildListsAway) {
    container_->invalidate(hooks.userScopedAt(UserScopedSlot::cloudResources));
    container_->invalidate(hooks.userScopedAt(UserScopedSlot::vaultResources));
    container_->invalidate(hooks.userScopedAt(UserScopedSlot::capacitySummary));
  }
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - lastSyncAt_);
  if (since >= config_.syncInterval) {
    // Before consent the app contacts the service for nothing; the sync waits for the consented start.
    if (!consented()) return;
    // Stamped at the start, not on success: a return during a running sync starts no second one,
    // and a failed sync waits out the interval too.
    lastSyncAt_ = clock_.now();
    log_.info(QStringLiteral("resume refresh: sync server facts"),
              {{"reason", appResumeReasonName(reason)},
               {"intervalMinutes", std::chrono::duration_cast<std::chrono::minutes>(config_.syncInterval).count()}});
    spawnGuarded(syncServerFactsOnResume(), QStringLiteral("resume sync"));
  } else {
    log_.info(QStringLiteral("resume refresh skipped: server sync still fresh"),
              {{"reason", appResumeReasonName(reason)},
               {"sinceSyncMinutes", std::chrono::duration_cast<std::chrono::minutes>(since).count()}});
  }
}

void AppLifecycleObserver::onDeviceState(const DeviceStateView &state) {
  if (!state.supported) return;
  // The exchange stores the new value and yields the old one, so repeated connected reports do
  // nothing and a step from false to true refreshes.
  const bool previous = std::exchange(lastConnected_, state.connected);
  if (state.connected && !previous) refreshOnResume(AppResumeReason::networkRestored, std::nullopt);
}

QCoro::Task<void> AppLifecycleObserver::syncServerFactsOnResume() {
  QPointer<ServiceContainer> scope = container_;
  if (!scope) co_return;
  const auto synced = co_await featureHooks().syncAll(*scope);
  if (!synced.isSuccess()) {
    // The observer may be gone by now; the logger is not taken from it.
    AppLogger(QStringLiteral("app.lifecycle")).info(QStringLiteral("resume server sync failed, keep local snapshot"));
    co_return;
  }
  // The container may have gone during the wait. Rights are invalidated only if their part of the
  // sync succeeded.
  if (!scope || !synced.value().entitlementSucceeded) co_return;
  const auto &hooks = featureHooks();
  scope->invalidate(hooks.userScopedAt(UserScopedSlot::entitlements));
  scope->invalidate(hooks.userScopedAt(UserScopedSlot::activeMembership));
}

QCoro::Task<void> AppLifecycleObserver::retrySnapshotRecovery() {
  QPointer<ServiceContainer> scope = container_;
  std::weak_ptr<bool> alive = alive_;
  if (!scope) co_return;
  const bool recovered = co_await featureHooks().recoverMissingEntitlement(*scope);
  // The observer itself is needed after this wait, for log_, so its life is checked as well as the
  // container's.
  if (!recovered || alive.expired() || !scope) co_return;
  log_.info(QStringLiteral("entitlement snapshot recovered without restart"));
  const auto &hooks = featureHooks();
  scope->invalidate(hooks.userScopedAt(UserScopedSlot::entitlements));
  scope->invalidate(hooks.userScopedAt(UserScopedSlot::activeMembership));
}

QCoro::Task<void> AppLifecycleObserver::refreshSessionIfPresent() {
  QPointer<ServiceContainer> scope = container_;
  if (!scope) co_return;
  const bool session = co_await featureHooks().hasSession(*scope);
  // Without a session no refresh is asked for.
  if (!session || !scope) co_return;
  const auto refreshed = co_await featureHooks().refreshSession(*scope);
  if (refreshed.isSuccess() && refreshed.value() == SessionRefreshStatus::refreshed) {
    AppLogger(QStringLiteral("app.lifecycle")).debug(QStringLiteral("session kept alive"));
  }
}

}  // namespace ovra
