/*
 * Wires the account's repository, auth service and session status into the container, and derives
 * the current user from them. A status from the auth service or from a completed server sync
 * enters one stream; currentUserProvider watches that stream and reads the cached user again
 * through the repository. The sign-in hooks are a process-wide table looked up when a hook fires,
 * not when the service is built.
 */
#include "app/account/domain/auth/account_providers.h"

#include "app/account/domain/rights/server_sync_providers.h"

#include "app/data/core_providers.h"
#include "app/data/data_providers.h"

#include <QPointer>

namespace ovra {

AccountSignInHooks &accountSignInHooks() {
  static AccountSignInHooks hooks;
  return hooks;
}

const ValueProvider<std::shared_ptr<AccountRepository>> accountRepositoryProvider{
    "accountRepositoryProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto api = ref.watch(authApiProvider);
      auto session = ref.watch(sessionStoreProvider);
      auto *repository = new AccountRepository(*database, *api, *session);
      // The repository keeps references to the database and the session store, so the deleter
      // captures their owners: they are released only after the repository is deleted.
      return std::shared_ptr<AccountRepository>(repository,
                                                [database, api, session](AccountRepository *r) { delete r; });
    }};

const ValueProvider<std::shared_ptr<AuthService>> authServiceProvider{
    "authServiceProvider", [](ProviderRef &ref) {
      auto repository = ref.watch(accountRepositoryProvider);
      auto session = ref.watch(sessionStoreProvider);
      const AppConfig config = ref.watch(appEnvironmentProvider);
      auto hook = ref.watch(sessionRefreshHookProvider);
      auto *service = new AuthService(*repository, *session, config.clientVersion);
      service->connectBridge(*hook);
      // The service may outlive the container, and the guarded pointer turns null once the
      // container is destroyed; the hooks then do nothing.
      QPointer<ServiceContainer> container(&ref.container());
      service->setSignInHook([container] {
        // Read at each call, so a lock function filled in after this service was built still runs;
        // an unset one is skipped.
        const auto &lock = accountSignInHooks().lockVaultSession;
        if (container && lock) lock(*container);
      });
      service->setSessionEndHook([container] {
        const auto &lock = accountSignInHooks().lockVaultSession;
        if (container && lock) lock(*container);
      });
      return std::shared_ptr<AuthService>(service, [repository, session, hook](AuthService *s) {
        // The stream closes while the service is still whole; the captured repository, session and
        // hook go after it.
        s->closeStatusStream();
        delete s;
      });
    }};

const StreamProvider<SessionRefreshStatus> sessionRefreshStatusProvider{
    "sessionRefreshStatusProvider", [](ProviderRef &ref, StreamSink<SessionRefreshStatus> sink) {
      auto service = ref.read(authServiceProvider);
      const auto connection = QObject::connect(service.get(), &AuthService::statusChanged, service.get(),
                                               [sink](SessionRefreshStatus status) { sink.add(status); });
      ref.onDispose([connection] { QObject::disconnect(connection); });
      // The second source: the session outcome of every completed server sync.
      std::shared_ptr<ServerSync> sync;
      try {
        sync = ref.read(serverSyncProvider);
      } catch (...) {
        return;  // no sync without its services (no database yet): the auth service alone speaks
      }
      // A sync that completes adds its session status here, which makes buildCurrentUser run again
      // as a login status does.
      const auto synced = QObject::connect(sync.get(), &ServerSync::outcomeAdded, sync.get(),
                                           [sink](const ServerSyncOutcome &outcome) { sink.add(outcome.session); });
      ref.onDispose([synced] { QObject::disconnect(synced); });
    }};

QCoro::Task<std::optional<User>> loadCurrentUser(ServiceContainer &container) {
  // The repository is held across the read, so a container that goes meanwhile frees nothing used here.
  std::shared_ptr<AccountRepository> repository;
  try {
    repository = container.read(accountRepositoryProvider);
  } catch (...) {
    // No repository (no database yet): nobody is signed in as far as the views can tell.
    co_return std::nullopt;
  }
  {
    const Result<std::optional<User>> user = co_await repository->currentUser();
    if (user.isSuccess()) co_return user.value();
  }
  co_return std::nullopt;
}

namespace {

// Takes the ref by value because the coroutine frame must keep it across the await.
QCoro::Task<std::optional<User>> buildCurrentUser(ProviderRef ref) {
  // Every announced status reads the user again.
  ref.watch(sessionRefreshStatusProvider);
  std::optional<User> user = co_await loadCurrentUser(ref.container());
  co_return user;
}

}  // namespace

const FutureProvider<std::optional<User>> currentUserProvider{"currentUserProvider", buildCurrentUser};

}  // namespace ovra
