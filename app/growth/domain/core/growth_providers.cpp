/*
 * Wires the growth repository and services into the container and derives the user-scoped
 * asynchronous values from them. Each shared pointer has a deleter that captures what the object
 * was built on: the service keeps the repository, which keeps the client, so holding the outer
 * object keeps the whole chain alive. The asynchronous builders turn a service's result into a
 * plain value, either raising its error or replacing it with an empty one.
 */
#include "app/growth/domain/core/growth_providers.h"

#include "app/core/net/session_store.h"
#include "app/data/core_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<GrowthRepository>> growthRepositoryProvider{
    "growthRepositoryProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      auto session = ref.watch(sessionStoreProvider);
      // The lambda shares ownership of the session store and asks it on each call, so the user id
      // is not fixed when the repository is built.
      GrowthUserIdReader userId = [session] { return session->currentUserId(); };
      // GrowthApi holds a bare reference to the client. The deleter's copy keeps the client alive
      // until the repository is gone, which a plain make_shared would not do.
      return std::shared_ptr<GrowthRepository>(new GrowthRepository(GrowthApi(*client), std::move(userId)),
                                               [client](GrowthRepository *r) { delete r; });
    }};

const ValueProvider<std::shared_ptr<GrowthService>> growthServiceProvider{
    "growthServiceProvider", [](ProviderRef &ref) {
      auto repository = ref.watch(growthRepositoryProvider);
      // The captured repository is released only after the service built on it is deleted.
      return std::shared_ptr<GrowthService>(new GrowthService(*repository),
                                            [repository](GrowthService *s) { delete s; });
    }};

const ValueProvider<std::shared_ptr<RecallService>> recallServiceProvider{
    "recallServiceProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      return std::shared_ptr<RecallService>(new RecallService(RecallApi(*client)),
                                            [client](RecallService *s) { delete s; });
    }};

const ValueProvider<std::shared_ptr<LifecycleService>> lifecycleServiceProvider{
    "lifecycleServiceProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      return std::shared_ptr<LifecycleService>(new LifecycleService(LifecycleApi(*client)),
                                               [client](LifecycleService *s) { delete s; });
    }};

namespace {

// Each build holds its service across the wait, so a container that goes meanwhile frees nothing used.
QCoro::Task<GrowthProfile> buildGrowthProfile(ProviderRef ref) {
  const std::shared_ptr<GrowthService> service = ref.read(growthServiceProvider);
  const Result<GrowthProfile> loaded = co_await service->loadProfile();
  // Raising the error here is what makes it the provider's value; value() is read only on success.
  if (loaded.isFailure()) loaded.error()->raise();
  co_return GrowthProfile(loaded.value());
}

QCoro::Task<std::vector<GrowthTask>> buildGrowthTasks(ProviderRef ref) {
  const std::shared_ptr<GrowthService> service = ref.read(growthServiceProvider);
  const Result<std::vector<GrowthTask>> loaded = co_await service->loadTasks();
  if (loaded.isFailure()) loaded.error()->raise();
  co_return std::vector<GrowthTask>(loaded.value());
}

QCoro::Task<std::vector<RecallTask>> buildRecallTasks(ProviderRef ref) {
  const std::shared_ptr<RecallService> service = ref.read(recallServiceProvider);
  const Result<std::vector<RecallTask>> loaded = co_await service->loadTasks();
  // A failed load and a successful empty one give the same list, so watchers cannot tell them
  // apart.
  co_return loaded.isSuccess() ? std::vector<RecallTask>(loaded.value()) : std::vector<RecallTask>{};
}

QCoro::Task<std::optional<LifecycleProfile>> buildLifecycleProfile(ProviderRef ref) {
  const std::shared_ptr<LifecycleService> service = ref.read(lifecycleServiceProvider);
  const Result<LifecycleProfile> loaded = co_await service->loadProfile();
  // Here a failure stays visible: none means the load failed, since a successful one holds a
  // profile.
  if (loaded.isFailure()) co_return std::nullopt;
  co_return std::optional<LifecycleProfile>(loaded.value());
}

}  // namespace

const FutureProvider<GrowthProfile> growthProfileProvider{"growthProfileProvider", buildGrowthProfile};
const FutureProvider<std::vector<GrowthTask>> growthTasksProvider{"growthTasksProvider", buildGrowthTasks};
const FutureProvider<std::vector<RecallTask>> recallTasksProvider{"recallTasksProvider", buildRecallTasks};
const FutureProvider<std::optional<LifecycleProfile>> lifecycleProfileProvider{"lifecycleProfileProvider",
                                                                               buildLifecycleProfile};

}  // namespace ovra
