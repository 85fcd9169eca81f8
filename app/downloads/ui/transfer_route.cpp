#include "app/downloads/ui/transfer_route.h"

#include "app/downloads/downloads_providers.h"
#include "app/downloads/ui/transfer_page.h"
#include "app/shell/container/core_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/container/service_container.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/router/app_router.h"

#include <QPointer>

namespace ovra {

namespace transfer_route_detail {

QCoro::Task<Result<void>> deleteThenPass(std::shared_ptr<TaskService> service,
                                         std::shared_ptr<DownloadScheduler> scheduler, QString taskId, bool deleteFiles,
                                         bool torrentData) {
  const Result<void> result = co_await service->deleteTask(taskId, deleteFiles, torrentData);
  co_await scheduler->tick();
  co_return result;
}

QCoro::Task<Result<void>> redownload(std::shared_ptr<DownloadScheduler> scheduler, QString taskId) {
  const Result<Task> result = co_await scheduler->redownloadTask(taskId);
  if (result.isFailure()) co_return Failure(result.error());
  co_return Success();
}

QCoro::Task<void> loadEntitlements(QPointer<TransferPage> page, std::shared_ptr<MembershipService> membership) {
  const Result<Entitlements> entitlements = co_await membership->computeEntitlements();
  if (page && entitlements.isSuccess()) page->setEntitledConcurrency(entitlements.value().concurrency);
}

TransferPageActions actionsFor(ServiceContainer& container, AppRouter& router, QPointer<QWidget>* toastHost) {
  std::shared_ptr<DownloadScheduler> scheduler = container.read(downloadSchedulerProvider);
  std::shared_ptr<TaskService> service = container.read(taskServiceProvider);
  std::shared_ptr<AnalyticsTracker> tracker = container.read(analyticsTrackerProvider);
  TransferPageActions a;
  // Not coroutines themselves: each hands back the coroutine of a service that the lambda keeps alive.
  a.pauseTask = [scheduler](QString id) { return scheduler->pauseTask(id); };
  a.startTaskNow = [scheduler](QString id) { return scheduler->startTaskNow(id); };
  a.reannounce = [service](QString id) { return service->reannounceTask(id, QStringLiteral("manual")); };
  a.setPinned = [scheduler](QString id, bool pinned) { return scheduler->setPinned(id, pinned); };
  a.moveInQueue = [scheduler](QString id, int step) { return scheduler->moveInQueue(id, step); };
  a.redownload = [scheduler](QString id) { return transfer_route_detail::redownload(scheduler, id); };
  a.deleteTask = [service, scheduler](QString id, bool files, bool data) {
    return transfer_route_detail::deleteThenPass(service, scheduler, id, files, data);
  };
  a.openFile = [](const QString& path) { return LocalFileOpener().openFile(StorageService::localPathFromUri(path)); };
  QPointer<AppRouter> routerGuard(&router);
  a.openRoute = [routerGuard](const QString& location) {
    if (routerGuard) routerGuard->push(location);
  };
  a.track = [tracker](const QString& event, const EventPropertyMap& properties) {
    if (tracker) tracker->track(event, properties);
  };
  a.toast = [toastHost](const QString& text, AppNoticeKind kind) {
    if (*toastHost) showAppToast(text, *toastHost, kDefaultToastDuration, std::nullopt, kind);
  };
  return a;
}

QWidget* buildTransferPage(const RouteMatch&, AppRouter& router, ServiceContainer& container) {
  auto toastHost = std::make_shared<QPointer<QWidget>>();
  TransferPageActions actions = actionsFor(container, router, toastHost.get());
  auto actionsToast = actions.toast;
  actions.toast = [toastHost, actionsToast](const QString& text, AppNoticeKind kind) { actionsToast(text, kind); };
  ServiceContainer* containerPtr = &container;
  auto* page = new TransferPage(
      std::move(actions),
      [containerPtr]() -> QWidget* {
        const auto& build = featureHooks().signedOutPage;
        return build ? build(*containerPtr, QStringLiteral("传输")) : nullptr;
      },
      container.read(appClockProvider));
  *toastHost = page;
  QPointer<TransferPage> guard(page);

  struct Kept {
    std::vector<ProviderSubscription> subscriptions;
    WatchHandle user;
    std::shared_ptr<SwarmStatusBoard> board;
    std::shared_ptr<void> toastHost;
  };
  auto kept = std::make_shared<Kept>();
  kept->toastHost = toastHost;

  const auto deliverEntries = [guard, containerPtr](const AsyncValue<std::vector<TaskListEntry>>& value) {
    if (!guard) return;
    if (value.hasValue()) {
      guard->setEntries(value.value());
    } else if (value.hasError()) {
      guard->setListError(value.error(), [containerPtr] { containerPtr->invalidate(taskListEntriesProvider); });
    } else {
      guard->setListLoading();
    }
  };
  const auto deliverState = [guard](const AsyncValue<DownloadSchedulerState>& value) {
    if (guard && value.hasValue()) guard->setSchedulerState(value.value());
  };
  const auto deliverSettings = [guard](const AsyncValue<UserSettings>& value) {
    if (guard && value.hasValue()) guard->setUserLimit(value.value().maxConcurrentTasks);
  };
  if (featureHooks().watchCurrentUser) {
    kept->user = featureHooks().watchCurrentUser(container, [guard, containerPtr, deliverEntries, deliverState,
                                                             deliverSettings, kept = std::weak_ptr<Kept>(kept)](
                                                                const CurrentUserState& state) {
      if (!guard) return;
      if (state.presence == UserPresence::unknown) {
        guard->setUserState(TransferUserState::loading);
        return;
      }
      if (state.presence == UserPresence::signedOut) {
        guard->setUserState(TransferUserState::signedOut);
        return;
      }
      guard->setUserState(TransferUserState::signedIn);
      const auto held = kept.lock();
      if (!held || !held->subscriptions.empty()) return;
      ServiceContainer& c = *containerPtr;
      held->subscriptions.push_back(c.listen(taskListEntriesProvider, deliverEntries));
      deliverEntries(c.read(taskListEntriesProvider));
      held->subscriptions.push_back(c.listen(downloadSchedulerStateProvider, deliverState));
      deliverState(c.read(downloadSchedulerStateProvider));
      held->subscriptions.push_back(c.listen(userSettingsProvider, deliverSettings));
      deliverSettings(c.read(userSettingsProvider));
      held->board = c.read(swarmStatusProvider);
      std::weak_ptr<SwarmStatusBoard> board = held->board;
      QObject::connect(held->board.get(), &SwarmStatusBoard::changed, guard.data(), [guard, board] {
        if (const auto live = board.lock(); live && guard) guard->setSwarmBoard(live->current());
      });
      guard->setSwarmBoard(held->board->current());
      transfer_route_detail::loadEntitlements(guard, c.read(membershipServiceProvider));
    });
  }
  QObject::connect(page, &QObject::destroyed, [kept]() mutable { kept.reset(); });
  return page;
}

}  // namespace transfer_route_detail

void registerTransferPage(FeatureHooks& hooks) {
  hooks.setPage(RouteId::transfer, &transfer_route_detail::buildTransferPage);
}

}  // namespace ovra
