/*
 * Builds the resource API client, the repository on top of it and the cloud list read from that
 * repository. Each provider watches the ones it depends on, and the two shared pointers use
 * deleters that hold those dependencies, so they are not freed before the object built from them.
 */
#include "app/resources/domain/store/resource_store_providers.h"

#include "app/downloads/domain/downloads_providers.h"
#include "app/resources/domain/store/resource_task_resources.h"

#include "app/data/core_providers.h"
#include "app/data/data_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<ResourcesApi>> resourcesApiProvider{
    "resourcesApiProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      // The api is made from a reference to the client; the copy captured in the deleter keeps the
      // client until the api has been deleted.
      return std::shared_ptr<ResourcesApi>(new ResourcesApi(*client), [client](ResourcesApi *api) { delete api; });
    }};

const ValueProvider<std::shared_ptr<ResourceRepository>> resourceRepositoryProvider{
    "resourceRepositoryProvider", [](ProviderRef &ref) {
      auto database = ref.watch(appDatabaseProvider);
      auto api = ref.watch(resourcesApiProvider);
      auto session = ref.watch(sessionStoreProvider);
      const Clock *clock = ref.watch(appClockProvider);
      CurrentUserIdReader currentUserId = [session] { return session->currentUserId(); };
      auto *repository = new ResourceRepository(database->resourcesDao(), database->localFilesDao(), *api,
                                                std::move(currentUserId), *clock);
      return std::shared_ptr<ResourceRepository>(repository,
                                                 [database, api, session](ResourceRepository *r) { delete r; });
    }};

namespace {

QCoro::Task<std::vector<Resource>> buildCloudResources(ProviderRef ref) {
  // The repository is held across the read, so a container that goes meanwhile frees nothing used here.
  const std::shared_ptr<ResourceRepository> repository = ref.watch(resourceRepositoryProvider);
  const Result<std::vector<Resource>> listed = co_await repository->listResources(50, false);
  // Turns the failed result back into a raised error, so a failure is not mistaken for an empty
  // list. value() is read after this check.
  if (listed.isFailure()) listed.error()->raise();
  co_return std::vector<Resource>(listed.value());
}

}  // namespace

const FutureProvider<std::vector<Resource>> cloudResourcesProvider{"cloudResourcesProvider", buildCloudResources};

}  // namespace ovra
