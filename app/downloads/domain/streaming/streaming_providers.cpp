/*
 * Builds the streaming controller from the container's services and offers its session map as a
 * stream. The controller and the scheduler call each other, one to start a task and the other to
 * learn which torrents to protect, so each callback holds only a weak pointer and neither object
 * keeps the other alive through it.
 */
#include "app/downloads/domain/streaming/streaming_providers.h"

#include "app/data/core_providers.h"
#include "app/data/data_providers.h"
#include "app/downloads/domain/downloads_providers.h"

namespace ovra {

namespace streaming_providers_detail {

// Reports success without starting anything, so openBody carries on with the task as it stands
// instead of failing.
QCoro::Task<Result<void>> schedulerGone() { co_return Success(); }

}  // namespace streaming_providers_detail

const ValueProvider<std::shared_ptr<StreamingController>> streamingControllerProvider{
    "streamingControllerProvider", [](ProviderRef &ref) {
      std::shared_ptr<DownloadScheduler> scheduler = ref.watch(downloadSchedulerProvider);
      std::shared_ptr<ConfigService> config = ref.watch(configServiceProvider);
      StreamingController::Collaborators c;
      c.service = ref.watch(taskServiceProvider);
      c.resources = ref.watch(taskResourcesProvider);
      c.localFiles = ref.watch(localFileRepositoryProvider);
      c.tasks = ref.watch(taskRepositoryProvider);
      c.engine = ref.watch(torrentEngineProvider);
      c.storage = ref.watch(storageServiceProvider);
      c.clock = ref.watch(appClockProvider);
      // Reads the configuration on every call, so the controller sees a changed setting without
      // being rebuilt.
      c.policy = [config] { return StreamingPolicy::fromConfig(config->current()); };
      std::weak_ptr<DownloadScheduler> weakScheduler = scheduler;
      // Not a coroutine itself: the scheduler's own coroutine keeps the scheduler alive while it runs.
      c.startTaskNow = [weakScheduler](QString taskId) -> QCoro::Task<Result<void>> {
        const std::shared_ptr<DownloadScheduler> live = weakScheduler.lock();
        if (!live) return streaming_providers_detail::schedulerGone();
        return live->startTaskNow(taskId);
      };
      auto controller = std::make_shared<StreamingController>(c);
      std::weak_ptr<StreamingController> weakController = controller;
      scheduler->setProtectedTorrentSource([weakController] {
        const std::shared_ptr<StreamingController> live = weakController.lock();
        // Once the controller is gone, no torrent is protected.
        return live ? live->protectedEngineTaskIds() : QSet<QString>();
      });
      // The controller is disposed first, which empties its map; then the scheduler, if it still
      // exists, gets its default source back in place of the callback above.
      ref.onDispose([controller, weakScheduler] {
        controller->dispose();
        if (const auto live = weakScheduler.lock()) live->restoreDefaultProtectedTorrentSource();
      });
      return controller;
    }};

const StreamProvider<StreamingSessions> sessionsStreamProvider{
    "sessionsStreamProvider", [](ProviderRef &ref, StreamSink<StreamingSessions> sink) {
      std::shared_ptr<StreamingController> controller = ref.watch(streamingControllerProvider);
      // The connection has no receiver object that would end it, so it is kept and cut on
      // disposal. Otherwise the lambda would go on feeding the sink for as long as the controller
      // lives.
      auto connection = QObject::connect(controller.get(), &StreamingController::sessionsChanged,
                                         [sink](const StreamingSessions &sessions) { sink.add(sessions); });
      ref.onDispose([connection] { QObject::disconnect(connection); });
      // The signal fires only on changes, so without this first value a new listener would see
      // nothing until the next one.
      sink.add(controller->sessionsSnapshot());
    }};

}  // namespace ovra
