#include "app/resources/domain/vault/vault_providers.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/data/core_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/core/spawn_guarded.h"
#include "app/shell/lifecycle/lifecycle_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<ResourceEdits>> resourceEditsProvider{
    "resourceEditsProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto api = ref.watch(resourcesApiProvider);
      const Clock *clock = ref.watch(appClockProvider);
      return std::shared_ptr<ResourceEdits>(new ResourceEdits(database->resourcesDao(), *api, *clock),
                                            [database, api](ResourceEdits *e) { delete e; });
    }};

const ValueProvider<std::shared_ptr<VaultPasswordService>> vaultPasswordServiceProvider{
    "vaultPasswordServiceProvider", [](ProviderRef &ref) {
      auto store = ref.watch(secureStoreProvider);
      auto config = ref.watch(configServiceProvider);
      const Clock *clock = ref.watch(appClockProvider);
      return std::shared_ptr<VaultPasswordService>(new VaultPasswordService(*store, *config, *clock),
                                                   [store, config](VaultPasswordService *s) { delete s; });
    }};

const ValueProvider<std::shared_ptr<VaultSession>> vaultSessionProvider{
    "vaultSessionProvider", [](ProviderRef &ref) {
      auto config = ref.watch(configServiceProvider);
      auto lifecycle = ref.watch(appLifecycleSourceProvider);
      const Clock *clock = ref.watch(appClockProvider);
      auto *session = new VaultSession(*config, *clock);
      QObject::connect(lifecycle.get(), &AppLifecycleSource::stateChanged, session,
                       [session](AppLifecycleState state) { session->onLifecycleChanged(state); });
      return std::shared_ptr<VaultSession>(session, [config, lifecycle](VaultSession *s) { delete s; });
    }};

const ValueProvider<std::shared_ptr<VaultService>> vaultServiceProvider{
    "vaultServiceProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto repository = ref.watch(resourceRepositoryProvider);
      auto edits = ref.watch(resourceEditsProvider);
      auto config = ref.watch(configServiceProvider);
      auto sessionStore = ref.watch(sessionStoreProvider);
      auto vault = ref.watch(vaultSessionProvider);
      auto *service = new VaultService(VaultService::Dependencies{
          *repository, *edits, database->vaultItemsDao(), *config,
          [sessionStore] { return sessionStore->currentUserId(); }, *vault});
      return std::shared_ptr<VaultService>(
          service, [database, repository, edits, config, sessionStore, vault](VaultService *s) { delete s; });
    }};

namespace {

QCoro::Task<std::vector<Resource>> buildVaultResources(ProviderRef ref) {
  const std::shared_ptr<VaultService> service = ref.watch(vaultServiceProvider);
  const Result<std::vector<Resource>> listed = co_await service->listVault();
  if (listed.isFailure()) listed.error()->raise();
  co_return std::vector<Resource>(listed.value());
}

void lockVaultSession(ServiceContainer &container) {
  try {
    container.read(vaultSessionProvider)->lockForSessionChange();
  } catch (...) {
    // A container without its configuration has no session to lock.
  }
}

}  // namespace

const FutureProvider<std::vector<Resource>> vaultResourcesProvider{"vaultResourcesProvider", buildVaultResources};

void installVaultHooks(FeatureHooks &hooks) {
  hooks.setUserScoped(UserScopedSlot::vaultResources, vaultResourcesProvider);
  hooks.warmUpVault = [](ServiceContainer &container) {
    std::shared_ptr<VaultPasswordService> service;
    try {
      service = container.read(vaultPasswordServiceProvider);
    } catch (...) {
      return;
    }
    // The service is held by the task until it ends.
    spawnGuarded([](std::shared_ptr<VaultPasswordService> held) -> QCoro::Task<void> {
      co_await held->warmUp();
    }(service), QStringLiteral("vault warm-up"));
  };
  // A sign-in locks through the account's own hook; sign-out and deactivation reset the user-scoped
  // state, which locks first.
  accountSignInHooks().lockVaultSession = lockVaultSession;
  auto reset = hooks.resetUserScopedState;
  hooks.resetUserScopedState = [reset](ServiceContainer &container) {
    lockVaultSession(container);
    if (reset) reset(container);
  };
}

}  // namespace ovra
