/*
 * Connects the clipboard check to the running app: it fills the dependencies of
 * ClipboardLinkWatcherState from the service container and calls check() on the app's events. The
 * state object decides whether links are offered; the sheets are opened by the functions passed to
 * it. Those functions hold guarded pointers to the container and the root widget, because a
 * coroutine or callback may run after either is gone, and they then return an empty result or do
 * nothing.
 */
#include "app/resources/ui/clipboard/clipboard_link_watcher.h"

#include "app/core/analytics/analytics_tracker.h"
#include "app/core/config/config_service.h"
#include "app/core/lifecycle/lifecycle_providers.h"
#include "app/data/core_providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/resources/ui/clipboard/clipboard_link_sheet.h"
#include "app/resources/ui/resource_routes.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/home/home_shell.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/router/app_router.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include "app/core/signal_wait.h"

namespace ovra {

namespace {

// Resumes when the event loop next delivers the zero timer, which lets events already waiting go
// first. The timer lives in the coroutine's frame and so lasts through the wait.
QCoro::Task<void> nextTurn() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await nextSignal(&timer, &QTimer::timeout);
}

}  // namespace

// Each action looks its service up when it is called, so the returned struct does not keep the
// container alive.
ResourceFilesSheetActions resourceFilesSheetActions(ServiceContainer &container, std::function<void()> close) {
  QPointer<ServiceContainer> scope(&container);
  ResourceFilesSheetActions actions;
  actions.importMagnet = [scope](QString link, std::chrono::milliseconds budget,
                                 ParseProgressCallback progress) -> QCoro::Task<Result<ResourceFolder>> {
    std::shared_ptr<ResourceService> service;
    try {
      if (scope) service = scope->read(resourceServiceProvider);
    } catch (...) {
      // A failed lookup is returned as a Failure, the same form in which the caller receives a
      // failed import.
      co_return Failure(AppError::fromCurrent());
    }
    // service is still null here when the container has gone.
    if (!service) co_return Failure(AppError::create(AppErrorCode::unknown, QStringLiteral("应用正在关闭")));
    // The service is held for the whole import.
    Result<ResourceFolder> result = co_await service->importMagnetGuarded(link, budget, progress);
    co_return result;
  };
  // Tracking is secondary: an exception from it is dropped and does not stop the action being
  // tracked.
  actions.track = [scope](QString event, EventPropertyMap properties) {
    try {
      if (scope) scope->read(analyticsTrackerProvider)->track(event, properties);
    } catch (...) {
    }
  };
  actions.invalidateCloudList = [scope] {
    if (scope) scope->invalidate(cloudResourcesProvider);
  };
  actions.openRoute = [scope](QString location) {
    if (scope) openResourceRoute(*scope->read(appRouterProvider), location);
  };
  actions.close = std::move(close);
  return actions;
}

// The callback is built before the overlay exists, so it reaches the overlay through holder,
// filled in afterwards. It stores the choice before closing, since the closed signal resumes this
// coroutine, which then reads it. If the overlay closes without the callback, chosen is still
// empty. context is used only before the wait.
QCoro::Task<std::optional<QStringList>> openClipboardLinkSheet(QWidget *context, QStringList links) {
  if (!context || !context->window()) co_return std::nullopt;
  auto chosen = std::make_shared<std::optional<QStringList>>();
  auto holder = std::make_shared<QPointer<AppSheetOverlay>>();
  auto *sheet = new ClipboardLinkSheet(links, [chosen, holder](std::optional<QStringList> picked) {
    *chosen = std::move(picked);
    if (*holder) (*holder)->close();
  });
  auto *overlay = new AppSheetOverlay(context->window(), sheet);
  *holder = overlay;
  co_await nextSignal(overlay, &AppSheetOverlay::closed);
  co_return std::optional<QStringList>(*chosen);
}

ClipboardLinkWatcher::ClipboardLinkWatcher(ServiceContainer &container, QWidget *root)
    : QObject(root), container_(&container), root_(root) {
  QPointer<ServiceContainer> scope(&container);
  QPointer<QWidget> rootView(root);
  ClipboardLinkWatcherState::Dependencies deps;
  try {
    deps.settings = container.read(settingsRepositoryProvider).get();
  } catch (...) {
    // Without a repository the watcher still works, but the last handled links are neither read
    // nor stored.
    deps.settings = nullptr;
  }
  // Settings that have no value yet count as switched off, so a check made before they arrive does
  // nothing; the settings listener below makes up for it.
  deps.autoDetectEnabled = [scope]() {
    if (!scope) return false;
    const AsyncValue<UserSettings> settings = scope->read(userSettingsProvider);
    return settings.hasValue() && settings.value().clipboardAutoDetect;
  };
  // A missing key gives 20 here; an exception gives no value, for which batchMagnetLimit() also
  // uses 20.
  deps.configuredBatchLimit = [scope]() -> std::optional<qint64> {
    if (!scope) return std::nullopt;
    try {
      return scope->read(configServiceProvider)->current().getInt(QStringLiteral("resource.batchMagnetLimit"), 20);
    } catch (...) {
      return std::nullopt;
    }
  };
  deps.readClipboard = [] { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); };
  deps.clearClipboard = [] { QGuiApplication::clipboard()->setText(QString(), QClipboard::Clipboard); };
  deps.setDetectedLinks = [scope](QStringList links) {
    if (scope) scope->setState(clipboardLinksProvider, std::move(links));
  };
  // Once the root is gone this passes null, and openClipboardLinkSheet() returns no choice.
  deps.openLinkSheet = [rootView](QStringList links) { return openClipboardLinkSheet(rootView.data(), links); };
  deps.linkCallback = [rootView](QString link) { return showAppSheet(rootView.data(), link); };
  deps.endOfFrame = [] { return nextTurn(); };
  state_ = new ClipboardLinkWatcherState(std::move(deps), this);
  // Started ahead of the first check, which waits for this load to finish.
  state_->startLoad();

  // The parse-result sheet of this container's links.
  setLinkSheetBuilder([scope](const QString &link, std::function<void()> close) -> QWidget * {
    if (!scope) return nullptr;
    return new ResourceFilesSheet(link, resourceFilesSheetActions(*scope, std::move(close)));
  });

  // A failure while connecting is reported but does not end the constructor: connections already
  // made stay, and the first check below is still scheduled.
  try {
    auto lifecycle = container.read(appLifecycleSourceProvider);
    connect(lifecycle.get(), &AppLifecycleSource::stateChanged, this, [this](AppLifecycleState state) {
      if (state == AppLifecycleState::resumed) check();
    });
    subscriptions_.push_back(container.listen(homeTabTapCountProvider, [this](int) { check(); }));
    subscriptions_.push_back(container.listen(userSettingsProvider, [this](const AsyncValue<UserSettings> &) {
      if (state_->isAutoDetectEnabled()) check();
    }));
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QStringLiteral("clipboard watcher"));
  }
  // After the first frame.
  QTimer::singleShot(0, this, [this] { check(); });
}

// Events may call this in quick succession; checkClipboard() returns at once while a check or a
// sheet is in progress.
void ClipboardLinkWatcher::check() { spawnGuarded(state_->checkClipboard(), QStringLiteral("clipboard check")); }

}  // namespace ovra
