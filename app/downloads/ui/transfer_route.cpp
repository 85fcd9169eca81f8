/*
 * Builds the transfer page for its route and keeps it fed while it lives. The route builder turns
 * services into the page's action callbacks, creates the page, adds the acceleration chip and then
 * watches the current user; the first signed-in state starts the list, scheduler, settings and
 * swarm feeds. Data flows from providers into page setters, and user operations flow back through
 * the callbacks to the services. One shared record holds the subscriptions and is released when
 * the page is destroyed. The chip has to be added before the user watch starts, because the
 * signed-in setup copies the chip and its reload callback from that record.
 */
#include "app/downloads/ui/transfer_route.h"

#include "app/account/domain/rights/server_sync_providers.h"
#include "app/core/config/config_service.h"
#include "app/core/container/service_container.h"
#include "app/data/core_providers.h"
#include "app/downloads/domain/acceleration/acceleration_providers.h"
#include "app/downloads/domain/acceleration/speed_stone_port.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/ui/acceleration_chip.h"
#include "app/downloads/ui/transfer_page.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/router/app_router.h"

#include <QPointer>
#include <QTimer>

namespace ovra {

namespace transfer_route_detail {

// The parameters are taken by value because the coroutine frame has to own them across both
// suspensions. The scheduler pass runs whether or not the delete succeeded, and the caller still
// receives the delete's own result, not the pass's.
QCoro::Task<Result<void>> deleteThenPass(std::shared_ptr<TaskService> service,
                                         std::shared_ptr<DownloadScheduler> scheduler, QString taskId, bool deleteFiles,
                                         bool torrentData) {
  const Result<void> result = co_await service->deleteTask(taskId, deleteFiles, torrentData);
  co_await scheduler->tick();
  co_return result;
}

// Adapts the scheduler's Result<Task> to the Result<void> the page's actions expect: the error is
// passed on and the task itself is dropped.
QCoro::Task<Result<void>> redownload(std::shared_ptr<DownloadScheduler> scheduler, QString taskId) {
  const Result<Task> result = co_await scheduler->redownloadTask(taskId);
  if (result.isFailure()) co_return Failure(result.error());
  co_return Success();
}

// The entitlements the page and its chip read; reloaded after a card is spent or claimed.
struct EntitlementsCache {
  // Empty until the first successful read. A later failed read leaves the previous value in place.
  std::optional<Entitlements> value;
};

// The page and chip are QPointers because either may be destroyed while the read is suspended;
// both are tested only after it resumes. On failure the page keeps its earlier concurrency, but
// the chip is refreshed all the same.
QCoro::Task<void> loadEntitlements(QPointer<TransferPage> page, QPointer<AccelerationChip> chip,
                                   std::shared_ptr<MembershipService> membership,
                                   std::shared_ptr<EntitlementsCache> cache) {
  const Result<Entitlements> entitlements = co_await membership->computeEntitlements();
  if (entitlements.isSuccess()) cache->value = entitlements.value();
  if (page && entitlements.isSuccess()) page->setEntitledConcurrency(entitlements.value().concurrency);
  if (chip) chip->refresh();
}

// Reads the card owner before claiming, so the count is stored together with the owner seen at the
// start rather than one read after the claim. No count, or a page that has gone, ends the work
// without storing or reloading.
QCoro::Task<void> claimDailyCards(QPointer<TransferPage> page, std::shared_ptr<AccelerationCards> cards,
                                  std::shared_ptr<AccelerationService> acceleration, std::function<void()> reload) {
  const std::optional<QString> owner = co_await acceleration->cardOwner();
  const std::optional<int> count = co_await cards->claimDaily();
  if (!count || !page) co_return;
  try {
    co_await acceleration->setCardCount(*count, owner);
  } catch (...) {
    // A failure to store the count is only logged: the coroutine goes on to the reload below, and
    // nothing is shown to the user.
    AppLogger(QStringLiteral("acceleration.cards"))
        .info(QStringLiteral("daily acceleration cards claim failed"),
              {{"reason", AppError::fromCurrent()->message()}});
  }
  if (page && reload) reload();
}

// The toast callback keeps the raw toastHost pointer, so the caller must keep that QPointer alive
// for as long as any copy of the callback exists. It may still be null here, as the page is
// created later from these very actions.
TransferPageActions actionsFor(ServiceContainer &container, AppRouter &router, QPointer<QWidget> *toastHost) {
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
  // The path is passed through localPathFromUri first, so a location stored as a URI can be opened
  // as a local file.
  a.openFile = [](const QString &path) { return LocalFileOpener().openFile(StorageService::localPathFromUri(path)); };
  QPointer<AppRouter> routerGuard(&router);
  // The router is held by a guarded pointer, so a tap that arrives after it is destroyed does
  // nothing.
  a.openRoute = [routerGuard](const QString &location) {
    if (routerGuard) routerGuard->push(location);
  };
  a.track = [tracker](const QString &event, const EventPropertyMap &properties) {
    if (tracker) tracker->track(event, properties);
  };
  // The host is looked up on each call, which lets the callback be made before the page exists and
  // turns it into a no-op once the page is gone.
  a.toast = [toastHost](const QString &text, AppNoticeKind kind) {
    if (*toastHost) showAppToast(text, *toastHost, kDefaultToastDuration, std::nullopt, kind);
  };
  return a;
}

// What the page's route keeps while the page lives.
struct TransferRouteKept {
  // Also serves as the once-only marker: watchUser starts the feeds only while this is empty.
  std::vector<ProviderSubscription> subscriptions;
  TaskListAccount listAccount;
  WatchHandle user;
  std::shared_ptr<SwarmStatusBoard> board;
  std::shared_ptr<void> toastHost;
  // Shared rather than held by value, because the chip's callback and running coroutines hold it
  // too and may outlast this record.
  std::shared_ptr<EntitlementsCache> entitlements = std::make_shared<EntitlementsCache>();
  QPointer<AccelerationChip> chip;
  // Set by addAccelerationChip and run after a daily claim.
  std::function<void()> reload;
};

void addAccelerationChip(TransferPage *page, AppRouter &router, ServiceContainer &container, TransferRouteKept &kept) {
  QPointer<TransferPage> guard(page);
  std::shared_ptr<MembershipService> membership = container.read(membershipServiceProvider);
  std::shared_ptr<DownloadScheduler> scheduler = container.read(downloadSchedulerProvider);
  std::shared_ptr<ConfigService> config = container.read(configServiceProvider);
  AccelerationChipEnv env;
  env.service = container.read(accelerationServiceProvider);
  env.cards = container.read(accelerationCardsProvider);
  env.clock = container.read(appClockProvider);
  std::shared_ptr<EntitlementsCache> cache = kept.entitlements;
  // Reads the cache at call time, so the chip sees each later load without being handed a new
  // value.
  env.entitlements = [cache] { return cache->value; };
  std::weak_ptr<DownloadScheduler> weakScheduler = scheduler;
  // The weak pointer keeps the chip from prolonging the scheduler's life; a wake after it is
  // released does nothing.
  env.wakeScheduler = [weakScheduler] {
    if (const auto live = weakScheduler.lock()) live->tick();
  };
  std::shared_ptr<ServerSync> sync = container.read(serverSyncProvider);
  env.refreshEntitlement = [sync] { return sync->refreshEntitlement(); };
  // The configuration is read on each call, so a changed configuration applies to the next
  // duration worked out.
  env.duration = [config](int minutes) { return accelerationDuration(minutes, config->current()); };
  // Taken from the page, not from actionsFor, because this version of the callback also owns the
  // toast host it points to.
  env.toast = page->actionsToast();
  std::shared_ptr<SpeedStonePort> speedStone = container.read(speedStonePortProvider);
  env.errorText = [speedStone](const AppErrorPtr &error) { return speedStone->errorMessage(error); };
  QPointer<AppRouter> routerGuard(&router);
  env.openRoute = [routerGuard](const QString &location) {
    if (routerGuard) routerGuard->push(location);
  };
  auto *chip = new AccelerationChip(std::move(env));
  kept.chip = chip;
  QPointer<AccelerationChip> chipGuard(chip);
  // Invalidates before loading, so that the entitlements are worked out afresh. It captures the
  // parts it needs and not the record: the record stores this function, and a strong capture would
  // make the two keep each other alive.
  kept.reload = [guard, chipGuard, membership, cache] {
    membership->invalidateEntitlementsCache();
    transfer_route_detail::loadEntitlements(guard, chipGuard, membership, cache);
  };
  page->addAppBarAction(chip);
}

// Signed in: the task list, the scheduler's state, the user's limit and the swarm board follow their
// providers from now on (once per page), the entitlements are read and the daily cards claimed.
void followSignedInUser(QPointer<TransferPage> guard, ServiceContainer &c, TransferRouteKept &held) {
  ServiceContainer *containerPtr = &c;
  // A value is preferred to an error, and loading is shown only when there is neither. The retry
  // given with an error invalidates the provider.
  const auto deliverEntries = [guard, containerPtr](const AsyncValue<TaskListChanges> &value) {
    if (!guard) return;
    if (value.hasValue()) {
      guard->applyListChanges(value.value());
    } else if (value.hasError()) {
      guard->setListError(value.error(), [containerPtr] { containerPtr->invalidate(taskListChangesProvider); });
    } else {
      guard->setListLoading();
    }
  };
  // Loading and error states are ignored here and for the settings below, so the page keeps the
  // last state it was given.
  const auto deliverState = [guard](const AsyncValue<DownloadSchedulerState> &value) {
    if (guard && value.hasValue()) guard->setSchedulerState(value.value());
  };
  const auto deliverSettings = [guard](const AsyncValue<UserSettings> &value) {
    if (guard && value.hasValue()) guard->setUserLimit(value.value().maxConcurrentTasks);
  };
  // Each provider is listened to first and then read once, so the page gets the present value at
  // once instead of waiting for the next change.
  held.subscriptions.push_back(c.listen(taskListChangesProvider, deliverEntries));
  deliverEntries(c.read(taskListChangesProvider));
  held.subscriptions.push_back(c.listen(downloadSchedulerStateProvider, deliverState));
  deliverState(c.read(downloadSchedulerStateProvider));
  held.subscriptions.push_back(c.listen(userSettingsProvider, deliverSettings));
  deliverSettings(c.read(userSettingsProvider));
  held.board = c.read(swarmStatusProvider);
  // The connection belongs to the board, so a strong capture would keep the board alive through
  // its own signal. The page is the context object, which ends the connection when the page is
  // destroyed.
  std::weak_ptr<SwarmStatusBoard> board = held.board;
  QObject::connect(held.board.get(), &SwarmStatusBoard::changed, guard.data(), [guard, board] {
    if (const auto live = board.lock(); live && guard) guard->setSwarmBoard(live->current());
  });
  guard->setSwarmBoard(held.board->current());
  transfer_route_detail::loadEntitlements(guard, held.chip, c.read(membershipServiceProvider), held.entitlements);
  // Once per visit, after the page is up: the daily card claim (the cards remember the day).
  std::shared_ptr<AccelerationCards> cards = c.read(accelerationCardsProvider);
  std::shared_ptr<AccelerationService> acceleration = c.read(accelerationServiceProvider);
  auto reload = held.reload;
  // With the page as context, the timer callback is dropped if the page is destroyed before the
  // event loop gets to it.
  QTimer::singleShot(0, guard.data(), [guard, cards, acceleration, reload] {
    transfer_route_detail::claimDailyCards(guard, cards, acceleration, reload);
  });
}

// Without the hook nothing is watched, and the page stays in the state its constructor gave it.
void watchUser(QPointer<TransferPage> guard, ServiceContainer &container,
               const std::shared_ptr<TransferRouteKept> &kept) {
  if (!featureHooks().watchCurrentUser) return;
  ServiceContainer *containerPtr = &container;
  // The record owns this watch handle, so the callback may hold the record only weakly; a strong
  // capture would form a cycle and the record would outlive the page.
  kept->user = featureHooks().watchCurrentUser(
      container, [guard, containerPtr, kept = std::weak_ptr<TransferRouteKept>(kept)](const CurrentUserState &state) {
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
        if (!held) return;
        // Runs on every signed-in state, ahead of the check below, so a change of account still
        // reaches listAccount when the feeds are already running. On the first pass it also comes
        // before the list is read.
        held->listAccount.signedIn(*containerPtr, state.user ? state.user->userId : QString());
        if (!held->subscriptions.empty()) return;
        followSignedInUser(guard, *containerPtr, *held);
      });
}

QWidget *buildTransferPage(const RouteMatch &, AppRouter &router, ServiceContainer &container) {
  // Created before the page because the actions need it, and filled right after the page is built.
  auto toastHost = std::make_shared<QPointer<QWidget>>();
  TransferPageActions actions = actionsFor(container, router, toastHost.get());
  auto actionsToast = actions.toast;
  // Wraps the callback so that each copy owns the QPointer which the inner one refers to only by
  // raw pointer.
  actions.toast = [toastHost, actionsToast](const QString &text, AppNoticeKind kind) { actionsToast(text, kind); };
  ServiceContainer *containerPtr = &container;
  auto *page = new TransferPage(
      std::move(actions),
      [containerPtr]() -> QWidget * {
        // The hook is looked up when the signed-out page is first needed; without one, the page
        // gets null.
        const auto &build = featureHooks().signedOutPage;
        return build ? build(*containerPtr, QStringLiteral("传输")) : nullptr;
      },
      container.read(appClockProvider));
  *toastHost = page;
  QPointer<TransferPage> guard(page);
  if (const auto &adSlot = featureHooks().displayAdSlot)
    page->setTopBanner(adSlot(container, QStringLiteral("transfer_banner")));

  auto kept = std::make_shared<TransferRouteKept>();
  kept->toastHost = toastHost;
  addAccelerationChip(page, router, container, *kept);
  watchUser(guard, container, kept);
  // Once this function returns, this connection holds the only strong reference to the record, so
  // destroying the page ends its subscriptions and the user watch.
  QObject::connect(page, &QObject::destroyed, [kept]() mutable { kept.reset(); });
  return page;
}

}  // namespace transfer_route_detail

void registerTransferPage(FeatureHooks &hooks) {
  hooks.setPage(RouteId::transfer, &transfer_route_detail::buildTransferPage);
}

}  // namespace ovra
