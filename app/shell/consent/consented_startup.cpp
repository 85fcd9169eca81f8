/*
 * Turns the stored legal consent into a decision and starts the services that depend on it. Two
 * paths lead there: the bootstrap asks ensureConsentForBootstrap and, on true, calls
 * startConsentedServices; the login page goes through afterLoginConsent, which records the consent
 * first. Both meet at a flag kept in the container, so whichever comes second starts nothing
 * again. Follow-up steps hold the container through a QPointer and check it before they run.
 */
#include "app/shell/consent/consented_startup.h"

#include "app/core/analytics/consented_analytics.h"
#include "app/data/core_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/container_scope.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"

#include <QPointer>
#include <QWidget>

namespace ovra {

const ValueProvider<std::shared_ptr<LegalConsentStore>> legalConsentStoreProvider{
    "legalConsentStoreProvider", [](ProviderRef &ref) {
      // The store shares ownership of the repository but keeps only a reference to the clock, so
      // the clock must outlive it.
      return std::make_shared<LegalConsentStore>(ref.watch(settingsRepositoryProvider), *ref.watch(appClockProvider));
    }};

QCoro::Task<bool> loadLegalConsent(ServiceContainer &container) {
  std::shared_ptr<LegalConsentStore> store;
  try {
    store = container.read(legalConsentStoreProvider);
  } catch (...) {
    co_return false;
  }
  const bool accepted = co_await store->isAccepted();
  co_return accepted;
}

namespace consented_startup_detail {

// The pointer is taken by value so that the coroutine frame owns the session store while
// hasSession() is suspended.
QCoro::Task<bool> sessionOf(std::shared_ptr<SessionStore> session) {
  const bool stored = co_await session->hasSession();
  co_return stored;
}

// Detached follow-ups hold the container weakly: one that is gone by the time they run does nothing.
void spawnStep(ServiceContainer &container, const ContainerStep &step, const QString &source) {
  QPointer<ServiceContainer> scope(&container);
  if (!step) return;
  // The lambda captures nothing and takes its data as parameters: those are copied into the
  // coroutine frame, while captures would live in this local object, which is gone once spawnStep
  // returns.
  auto run = [](QPointer<ServiceContainer> scope, ContainerStep step) -> QCoro::Task<void> {
    if (!scope) co_return;
    co_await step(*scope);
  };
  spawnGuarded(run(scope, step), source);
}

}  // namespace consented_startup_detail

QCoro::Task<bool> ensureConsentForBootstrap(ServiceContainer &container) {
  std::shared_ptr<LegalConsentStore> store;
  std::shared_ptr<SessionStore> session;
  // Both reads share one try: without either store the answer is false, and the bootstrap defers
  // the consented services.
  try {
    store = container.read(legalConsentStoreProvider);
    session = container.read(sessionStoreProvider);
  } catch (...) {
    AppLogger(QStringLiteral("legal.consent"))
        .warning(QStringLiteral("read legal consent failed"), {}, std::current_exception());
    co_return false;
  }
  // Named first: g++ 12 mishandles a capturing lambda inside a co_await expression.
  LegalConsentStore::SessionTest sessionTest = [session]() { return consented_startup_detail::sessionOf(session); };
  auto ensuring = store->ensureForBootstrap(std::move(sessionTest));
  const bool consented = co_await std::move(ensuring);
  co_return consented;
}

namespace shell {

void Startup::startConsentedServices(ServiceContainer &container) {
  if (container.read(consentedStartFlag)) return;
  // Set before anything else: the tracker's gate reads it, and a second call stops above.
  container.setState(consentedStartFlag, true);

  // The hooks are handed on and may outlive the container; once it is gone, tracking does nothing
  // and the route is empty.
  QPointer<ServiceContainer> scope(&container);
  AnalyticsTrackHook trackHook = [scope](const QString &name, const EventPropertyMap &properties) {
    if (!scope) return;
    try {
      scope->read(analyticsTrackerProvider)->track(name, properties);
    } catch (...) {
      // An error report must never fail because analytics cannot be built.
    }
  };
  CurrentRouteHook routeHook = [scope]() -> std::optional<QString> {
    if (!scope) return std::nullopt;
    return currentRouteLocation(*scope);
  };
  // Each stage has its own try, so one that throws is reported and the next still starts.
  try {
    startConsentedAnalytics(*container.read(analyticsTrackerProvider), std::move(trackHook), std::move(routeHook));
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QStringLiteral("consented start"));
  }

  spawnGuarded(syncAndPromptUpdate(container), QStringLiteral("server sync"));
  try {
    featureHooks().followPeerSettings(container);
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QStringLiteral("peer settings"));
  }
  const auto &hooks = featureHooks();
  // Invite codes are read and bound only once the user has accepted the legal terms.
  try {
    hooks.startInviteLinks(container);
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QStringLiteral("invite links"));
  }
  consented_startup_detail::spawnStep(container, hooks.initializeRewardedAds, QStringLiteral("rewarded ads"));
  consented_startup_detail::spawnStep(container, hooks.refreshUserData, QStringLiteral("refresh user data"));
  consented_startup_detail::spawnStep(container, hooks.reportAppLaunch, QStringLiteral("report app launch"));
}

QCoro::Task<void> Startup::syncAndPromptUpdate(ServiceContainer &container) {
  QPointer<ServiceContainer> scope(&container);
  Result<ServerSyncSummary> synced =
      Failure(AppError::create(AppErrorCode::unknown, QStringLiteral("server sync not run")));
  try {
    synced = co_await featureHooks().syncAll(container);
  } catch (...) {
    synced = Failure(AppError::fromCurrent());
  }
  // The container may have gone during the await, so from here on only the checked pointer is
  // used, not the reference.
  if (!scope) co_return;
  const auto &hooks = featureHooks();
  consented_startup_detail::spawnStep(*scope, hooks.promptUpdateIfDue, QStringLiteral("update prompt"));
  consented_startup_detail::spawnStep(*scope, hooks.resumePendingSubtitleRefunds, QStringLiteral("subtitle refunds"));
  // Success is tested first because a failure has no summary to read. A sync that succeeds with
  // entitlementSucceeded false leaves the rights values as they are.
  if (synced.isSuccess() && synced.value().entitlementSucceeded) invalidateRightsProviders(*scope);
}

void Startup::invalidateRightsProviders(ServiceContainer &container) {
  const auto &hooks = featureHooks();
  container.invalidate(hooks.userScopedAt(UserScopedSlot::entitlements));
  container.invalidate(hooks.userScopedAt(UserScopedSlot::activeMembership));
  container.invalidate(hooks.userScopedAt(UserScopedSlot::capacitySummary));
}

QCoro::Task<void> Startup::afterLoginConsent(QWidget *page) {
  QPointer<QWidget> shown(page);
  try {
    ServiceContainer *container = ContainerScope::of(page);
    if (!container) co_return;
    QPointer<ServiceContainer> scope(container);
    auto store = container->read(legalConsentStoreProvider);
    const bool accepted = co_await store->isAccepted();
    // Skipped when the current version is stored already, which keeps the original acceptance
    // time.
    if (!accepted) co_await store->accept();
    // Closing the page during the awaits stops the start here, but a consent that was written is
    // found by the next bootstrap.
    if (!shown || !scope) co_return;
    startConsentedServices(*scope);
  } catch (...) {
    // Swallowed: the login request is sent whatever happened here.
  }
}

}  // namespace shell

}  // namespace ovra
