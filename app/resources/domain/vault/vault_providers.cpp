/*
 * Builds the vault's objects for the service container and wires each to the things it reads from.
 * The constructors take plain references, so each shared pointer returned here carries a deleter
 * that also holds the shared dependencies, which keeps those references valid for the object's
 * whole life. The session is also connected to the app's lifecycle signal, and the service asks
 * for the current user through a callback. The list provider sits on top and turns a failed result
 * into a raised error.
 */
#include "app/resources/domain/vault/vault_providers.h"

#include "app/account/domain/auth/account_providers.h"
#include "app/core/lifecycle/lifecycle_providers.h"
#include "app/core/spawn_guarded.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<ResourceEdits>> resourceEditsProvider{
    "resourceEditsProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto api = ref.watch(resourcesApiProvider);
      const Clock *clock = ref.watch(appClockProvider);
      // The captured database and api are never used in the deleter's body; capturing them is what
      // keeps them alive. They are released with the deleter itself, so after the delete has run.
      // A dependency added to the constructor by reference needs a place in this capture list too.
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
      // The session is the context object of the connection, so Qt drops the connection when the
      // session is destroyed and the raw pointer in the lambda is not called afterwards.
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
      auto *service = new VaultService(
          VaultService::Dependencies{*repository, *edits, database->vaultItemsDao(), *config,
                                     [sessionStore] { return sessionStore->currentUserId(); }, *vault});
      return std::shared_ptr<VaultService>(
          service, [database, repository, edits, config, sessionStore, vault](VaultService *s) { delete s; });
    }};

namespace {

// The reference is taken by value because a coroutine may outlive its caller's arguments; the
// local service pointer likewise keeps the service alive across the await.
QCoro::Task<std::vector<Resource>> buildVaultResources(ProviderRef ref) {
  const std::shared_ptr<VaultService> service = ref.watch(vaultServiceProvider);
  const Result<std::vector<Resource>> listed = co_await service->listVault();
  if (listed.isFailure()) listed.error()->raise();
  co_return std::vector<Resource>(listed.value());
}

}  // namespace

const FutureProvider<std::vector<Resource>> vaultResourcesProvider{"vaultResourcesProvider", buildVaultResources};

}  // namespace ovra
