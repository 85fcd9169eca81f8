/*
 * Wires the import services into the container and computes the capacity summary. Services that
 * keep plain references get a shared_ptr whose deleter captures the owners of what they refer to,
 * so these outlive the service whatever order the container drops them in. The summary watches the
 * cloud list and the rights statement, decides whether its figures are settled, then asks
 * ResourceService for them.
 */
#include "app/resources/domain/import/resource_service_providers.h"

#include "app/account/domain/rights/membership_service.h"
#include "app/account/domain/rights/rights_providers.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"

namespace ovra {

namespace {

// The task service looks at the files on disk before a folder shows them.
QCoro::Task<void> reconcileWithTasks(std::weak_ptr<TaskService> tasks, QString resourceId) {
  // The strong pointer stays in the coroutine's frame and keeps the task service alive during the
  // await. If it is already gone, nothing is reconciled and the folder opens as it is.
  const std::shared_ptr<TaskService> service = tasks.lock();
  if (service) co_await service->reconcileLocalFiles(resourceId);
}

}  // namespace

const ValueProvider<std::shared_ptr<ResourceMetadataCacheApi>> resourceMetadataCacheApiProvider{
    "resourceMetadataCacheApiProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      // ResourceMetadataCacheApi stores only a reference to the client. The deleter's captured
      // copy is released after the delete, so the reference holds for the object's whole life.
      return std::shared_ptr<ResourceMetadataCacheApi>(new ResourceMetadataCacheApi(*client),
                                                       [client](ResourceMetadataCacheApi *api) { delete api; });
    }};

const ValueProvider<std::shared_ptr<GuestParseLimiter>> guestParseLimiterProvider{
    "guestParseLimiterProvider", [](ProviderRef &ref) {
      auto settings = ref.watch(settingsRepositoryProvider);
      auto config = ref.watch(configServiceProvider);
      const Clock *clock = ref.watch(appClockProvider);
      // Settings and config are kept alive by the deleter. The clock is a plain pointer, not owned
      // here, and has to outlive the limiter.
      return std::shared_ptr<GuestParseLimiter>(new GuestParseLimiter(*settings, *config, *clock),
                                                [settings, config](GuestParseLimiter *l) { delete l; });
    }};

const ValueProvider<std::shared_ptr<CapacityService>> capacityServiceProvider{
    "capacityServiceProvider", [](ProviderRef &) { return std::make_shared<CapacityService>(); }};

const ValueProvider<std::shared_ptr<ResourceService>> resourceServiceProvider{
    "resourceServiceProvider", [](ProviderRef &ref) {
      auto repository = ref.watch(resourceRepositoryProvider);
      auto engine = ref.watch(torrentEngineProvider);
      auto capacity = ref.watch(capacityServiceProvider);
      auto membership = ref.watch(membershipServiceProvider);
      auto config = ref.watch(configServiceProvider);
      auto session = ref.watch(sessionStoreProvider);
      auto limiter = ref.watch(guestParseLimiterProvider);
      auto cache = ref.watch(resourceMetadataCacheApiProvider);
      auto tasks = ref.watch(taskServiceProvider);
      const Clock *clock = ref.watch(appClockProvider);
      TimerSource *timers = ref.watch(appTimerSourceProvider);
      // The reconcile callback holds the task service weakly and so does not own it; ownership
      // lies with the deleter below.
      std::weak_ptr<TaskService> weakTasks = tasks;
      // The values follow the order of the fields in Dependencies. The user id is passed as a
      // function, so each call reads the session's current user, not the one signed in when the
      // service was built. The cache goes in as a bare pointer, which the deleter's copy keeps
      // valid.
      auto *service = new ResourceService(ResourceService::Dependencies{
          *repository, *engine, *capacity, *membership, *config, [session] { return session->currentUserId(); },
          *limiter, cache.get(),
          [weakTasks](QString resourceId) { return reconcileWithTasks(weakTasks, std::move(resourceId)); }, *clock,
          *timers});
      // onImported stays unset until the growth report is wired.
      return std::shared_ptr<ResourceService>(service, [repository, engine, capacity, membership, config, session,
                                                        limiter, cache, tasks](ResourceService *s) { delete s; });
    }};

namespace {

QCoro::Task<CapacitySummary> buildCapacitySummary(ProviderRef ref) {
  // Both results are dropped: these watches exist so that a change of the cloud list or of the
  // held statement rebuilds the summary.
  ref.watch(cloudResourcesProvider);
  ref.watch(serverEntitlementHeldProvider);
  // A local shared_ptr, so the service lives through both awaits below.
  const std::shared_ptr<ResourceService> service = ref.watch(resourceServiceProvider);
  const std::shared_ptr<ServerEntitlementHolder> holder = ref.watch(serverEntitlementHolderProvider);
  // Settled once the service's rights statement is held, or when nobody is signed in to fetch one for.
  bool synced = holder->holdsStatement();
  if (!synced) {
    const std::optional<bool> session = co_await hasSessionSafely(ref.container());
    // Only a definite "no session" settles it. With a session, or when the check gives no answer,
    // synced stays false and the summary is computed as not yet settled.
    synced = session.has_value() && !*session;
  }
  const Result<CapacitySummary> summary = co_await service->capacitySummary(synced);
  // Turns a failed Result into an exception, so the provider's task fails with the same error.
  if (summary.isFailure()) summary.error()->raise();
  co_return CapacitySummary(summary.value());
}

}  // namespace

const FutureProvider<CapacitySummary> capacitySummaryProvider{"capacitySummaryProvider", buildCapacitySummary};

}  // namespace ovra
