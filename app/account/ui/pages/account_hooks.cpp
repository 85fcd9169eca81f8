/*
 * Connects the account to the shell through its hook table and runs what follows a sign-in. The
 * shell's calls go through small adapters that read the account's providers from the container and
 * convert their values into the shell's types. Page callbacks hold the container and router
 * weakly, because a page or a suspended coroutine may outlast them. After a sign-in the old user
 * state is reset first, and only then do the sync and the reloads start, none of them awaited
 * here.
 */
#include "app/account/ui/pages/account_hooks.h"

#include "app/account/domain/account_ports.h"
#include "app/account/domain/auth/account_providers.h"
#include "app/account/ui/pages/change_password_page.h"
#include "app/account/ui/pages/login_page.h"
#include "app/account/ui/pages/user_scoped_reset.h"
#include "app/account/ui/views/signed_out_view.h"
#include "app/data/core_providers.h"
#include "app/shell/consent/consented_startup.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"

#include <QPointer>

namespace ovra {

namespace account_hooks_detail {

// Gives null both for a vanished container and for a provider that throws, so pages have a single
// case to handle; requestEmailCodeThrough, for one, turns it into a failure.
std::shared_ptr<AuthService> authOf(const QPointer<ServiceContainer> &scope) {
  if (!scope) return nullptr;
  try {
    return scope->read(authServiceProvider);
  } catch (...) {
    return nullptr;
  }
}

// The service is held by the call, so a container going away meanwhile frees nothing it uses.
QCoro::Task<Result<SessionRefreshStatus>> refreshWith(std::shared_ptr<AuthService> auth) {
  QCoro::Task<Result<SessionRefreshStatus>> running = auth->refreshSession();
  Result<SessionRefreshStatus> result = co_await std::move(running);
  co_return result;
}

// This is a plain function, not a coroutine: the container is used only during the call, and
// refreshWith's frame then holds the service through its own pointer. An error while reading the
// provider is thrown here rather than through the task.
QCoro::Task<Result<SessionRefreshStatus>> refreshSession(ServiceContainer &container) {
  // Named first: g++ 12 releases a temporary handed straight to a coroutine's parameter twice.
  std::shared_ptr<AuthService> auth = container.read(authServiceProvider);
  return refreshWith(auth);
}

// The server sync's session refresh: the one the shell's hooks hold when it runs, none while unset.
QCoro::Task<Result<SessionRefreshStatus>> refreshThroughHooks(ServiceContainer &container) {
  // The hook is looked up at each run, so a hook installed or replaced later still takes effect.
  if (!featureHooks().refreshSession) co_return Success(SessionRefreshStatus::none);
  QCoro::Task<Result<SessionRefreshStatus>> running = featureHooks().refreshSession(container);
  Result<SessionRefreshStatus> result = co_await std::move(running);
  co_return result;
}

QCoro::Task<bool> hasSessionWith(std::shared_ptr<AuthService> auth) {
  QCoro::Task<bool> probe = auth->hasSession();
  const bool stored = co_await std::move(probe);
  co_return stored;
}

QCoro::Task<bool> hasSession(ServiceContainer &container) {
  // Kept in a named local for the same reason as in refreshSession; hasSessionWith then owns its
  // copy while it waits.
  std::shared_ptr<AuthService> auth = container.read(authServiceProvider);
  return hasSessionWith(auth);
}

// Keeps "not known yet" apart from "signed out". A state without a value gives unknown, a value
// holding no user gives signedOut, and a value with a user gives signedIn, with a missing avatar
// turned into an empty string.
CurrentUserState shellStateOf(const AsyncValue<std::optional<User>> &value) {
  if (!value.hasValue()) return CurrentUserState{UserPresence::unknown, std::nullopt};
  const std::optional<User> &user = value.value();
  if (!user) return CurrentUserState{UserPresence::signedOut, std::nullopt};
  return CurrentUserState{UserPresence::signedIn,
                          ShellUser{user->id, user->nickname, user->avatarUrl.value_or(QString())}};
}

WatchHandle watchCurrentUser(ServiceContainer &container, std::function<void(const CurrentUserState &)> callback) {
  ProviderSubscription subscription = container.listen(
      currentUserProvider, [callback](const AsyncValue<std::optional<User>> &value) { callback(shellStateOf(value)); });
  // The current state is reported once, synchronously, before the caller has the handle. The
  // callback must therefore be ready to run during this call.
  callback(shellStateOf(container.read(currentUserProvider)));
  return WatchHandle::holding(std::move(subscription));
}

WatchHandle watchSessionStatus(ServiceContainer &container,
                               std::function<void(const std::optional<SessionRefreshStatus> &)> callback) {
  // Captures nothing, so the listener can keep its own copy after this function returns. A state
  // without a value becomes nullopt, which differs from the known status none.
  const auto statusOf = [](const AsyncValue<SessionRefreshStatus> &value) -> std::optional<SessionRefreshStatus> {
    if (value.hasValue()) return value.value();
    return std::nullopt;
  };
  ProviderSubscription subscription = container.listen(
      sessionRefreshStatusProvider,
      [callback, statusOf](const AsyncValue<SessionRefreshStatus> &value) { callback(statusOf(value)); });
  // As with the user, the callback hears the present status at once instead of waiting for the
  // next change.
  callback(statusOf(container.read(sessionRefreshStatusProvider)));
  return WatchHandle::holding(std::move(subscription));
}

QCoro::Task<bool> loadConsentFor(QPointer<ServiceContainer> scope) {
  // Without a container the consent counts as not stored.
  if (!scope) co_return false;
  QCoro::Task<bool> load = loadLegalConsent(*scope);
  const bool accepted = co_await std::move(load);
  co_return accepted;
}

// Builds the part shared by the account pages. The callbacks capture weak pointers by value, so a
// page may keep them longer than the container or router; closing and pushing then do nothing.
AccountPageServices pageServices(ServiceContainer &container, AppRouter &router) {
  QPointer<ServiceContainer> scope(&container);
  QPointer<AppRouter> routes(&router);
  AccountPageServices services;
  services.auth = [scope] { return authOf(scope); };
  // Unlike the auth service, the timer source is read once, when the page is built.
  services.timers = container.read(appTimerSourceProvider);
  services.close = [routes] {
    if (routes) routes->pop();
  };
  services.push = [routes](const QString &location) {
    if (routes) routes->pushPage(location);
  };
  return services;
}

QWidget *buildLoginPage(const RouteMatch &, AppRouter &router, ServiceContainer &container) {
  QPointer<ServiceContainer> scope(&container);
  LoginPageServices services;
  // Assigns only the shared base part; the login page's own callbacks are filled in below.
  static_cast<AccountPageServices &>(services) = pageServices(container, router);
  services.loadConsent = [scope] { return loadConsentFor(scope); };
  services.afterLoginConsent = [](QWidget *page) { return shell::Startup::afterLoginConsent(page); };
  // Captures the container and not the page, so the follow-ups run even when the page has closed,
  // but are skipped once the container is gone.
  services.afterSignIn = [scope](bool registered) {
    if (scope) runSignInFollowUps(*scope, registered);
  };
  return new LoginPage(std::move(services));
}

QWidget *buildChangePasswordPage(const RouteMatch &, AppRouter &router, ServiceContainer &container) {
  return new ChangePasswordPage(pageServices(container, router));
}

// The container can go away while the sync is suspended, so the weak pointer is tested before the
// start and again before the rights values are invalidated. A failed sync leaves those values as
// they are.
QCoro::Task<void> syncAfterSignIn(QPointer<ServiceContainer> scope) {
  if (!scope) co_return;
  QCoro::Task<Result<ServerSyncSummary>> sync = featureHooks().syncAll(*scope);
  const Result<ServerSyncSummary> result = co_await std::move(sync);
  // Only a sync whose rights step succeeded has anything new for the rights values.
  if (scope && result.isSuccess() && result.value().entitlementSucceeded)
    shell::Startup::invalidateRightsProviders(*scope);
}

}  // namespace account_hooks_detail

AccountPageServices accountPageServices(ServiceContainer &container, AppRouter &router) {
  return account_hooks_detail::pageServices(container, router);
}

void runSignInFollowUps(ServiceContainer &container, bool registered) {
  namespace d = account_hooks_detail;
  try {
    container.read(analyticsTrackerProvider)
        ->track(registered ? QStringLiteral("register") : QStringLiteral("login"), JsonMap{{"source", "password"}});
  } catch (...) {
    // Analytics never stops a sign-in.
  }
  // Must come before the sync and the reloads: a reset after them could throw away what they had
  // just brought in for the new user.
  resetUserScopedState(container);
  QPointer<ServiceContainer> scope(&container);
  // QCoro tasks start running at the call, so the sync has reached its first suspension before the
  // user data reload begins. Neither waits for the other to finish, so nothing may rely on their
  // order of completion.
  spawnGuarded(d::syncAfterSignIn(scope), QStringLiteral("sign-in sync"));
  const FeatureHooks &hooks = featureHooks();
  spawnGuarded(hooks.refreshUserData(container), QStringLiteral("sign-in user data"));
  spawnGuarded(hooks.resumePendingSubtitleRefunds(container), QStringLiteral("sign-in subtitle refunds"));
  // The port is optional; when unset, no invite is bound.
  if (const auto &bind = accountSignInHooks().bindPendingInvite) {
    try {
      bind(container);
    } catch (...) {
      // Quietly: an invite that cannot be bound now is tried again by its own service.
    }
  }
}

void installAccountHooks(FeatureHooks &hooks) {
  namespace d = account_hooks_detail;
  hooks.watchCurrentUser = d::watchCurrentUser;
  hooks.watchSessionStatus = d::watchSessionStatus;
  hooks.hasSession = d::hasSession;
  hooks.refreshSession = d::refreshSession;
  // The port gets the route through the hook table, not d::refreshSession itself, so the server
  // sync uses whichever refresh the table holds when it runs.
  accountPorts().refreshSession = d::refreshThroughHooks;
  hooks.resetUserScopedState = [](ServiceContainer &container) { resetUserScopedState(container); };
  hooks.signedOutPage = [](ServiceContainer &, const QString &title) -> QWidget * { return new SignedOutPage(title); };
  hooks.setPage(RouteId::login, d::buildLoginPage);
  hooks.setPage(RouteId::accountPassword, d::buildChangePasswordPage);
  // Lists the provider itself, not its present value, under the current user's slot.
  hooks.setUserScoped(UserScopedSlot::currentUser, currentUserProvider);
}

}  // namespace ovra
