/*
 * Installs the downloads feature into the shell's hooks: settings, kept services, device state,
 * task count and acceleration. Each hook looks up its services in the container only when it is
 * called, so installing builds none of them. Hooks that watch something report the present value
 * and later changes, and return a handle whose release ends the watch. The acceleration step wraps
 * the hook that keeps the shell's services, so it has to come after the step that sets it.
 */
#include "app/downloads/downloads_module.h"

#include "app/core/container/service_container.h"
#include "app/data/core_providers.h"
#include "app/downloads/domain/acceleration/acceleration_providers.h"
#include "app/downloads/domain/acceleration/share_acceleration_provider.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/ui/download_settings_hooks.h"
#include "app/downloads/ui/transfer_route.h"
#include "app/shell/container/feature_hooks.h"

namespace ovra {

namespace {

QCoro::Task<void> restoreSettings(ServiceContainer &container) {
  std::shared_ptr<SettingsService> service = container.read(settingsServiceProvider);
  co_await service->restore();
}

QCoro::Task<std::optional<bool>> backgroundRunStatus(ServiceContainer &container) {
  std::shared_ptr<BackgroundRunSettings> settings = container.read(backgroundRunSettingsProvider);
  // An empty answer is passed on as it is, so the caller can tell it from a plain yes or no.
  const std::optional<bool> status = co_await settings->isIgnoringBatteryOptimizations();
  co_return status;
}

// The message to show when the system page did not open; other failures propagate to the caller.
QCoro::Task<std::optional<QString>> openBackgroundRunPage(ServiceContainer &container) {
  std::shared_ptr<BackgroundRunSettings> settings = container.read(backgroundRunSettingsProvider);
  std::optional<QString> failure;
  try {
    co_await settings->openBatteryOptimizationSettings();
  } catch (const BackgroundRunError &error) {
    failure = error.message();
  }
  // Empty when the page call returned without an error.
  co_return failure;
}

DeviceStateView deviceViewOf(const DeviceState &state) { return DeviceStateView{state.supported, state.connected}; }

}  // namespace

namespace acceleration_hooks_detail {

// Brings back the stored state through the service; the hook that keeps the shell's services later
// asks that same service whether acceleration is active.
QCoro::Task<void> restore(ServiceContainer &container) {
  std::shared_ptr<AccelerationService> service = container.read(accelerationServiceProvider);
  co_await service->restoreState();
}

}  // namespace acceleration_hooks_detail

void fillDownloadHooks(FeatureHooks &hooks) {
  hooks.restoreSettings = restoreSettings;
  // Read for its effect alone; the value is dropped.
  hooks.followPeerSettings = [](ServiceContainer &container) { (void)container.read(peerSettingsProvider); };
  hooks.keepShellServicesAlive = [](ServiceContainer &container) {
    // Built on the first show of the home shell; they live until the container disposes them.
    std::shared_ptr<TaskEngineSync> sync = container.read(taskEngineSyncProvider);
    std::shared_ptr<DownloadScheduler> scheduler = container.read(downloadSchedulerProvider);
    // The handle shares ownership of both services, so they last at least as long as the shell
    // keeps it.
    return WatchHandle::holding(std::make_pair(sync, scheduler));
  };
  hooks.deviceStateSupported = [](ServiceContainer &container) { return container.read(mobileDeviceFeaturesProvider); };
  hooks.watchDeviceState = [](ServiceContainer &container, std::function<void(const DeviceStateView &)> callback) {
    std::shared_ptr<DeviceStateService> service = container.read(deviceStateProvider);
    // This object is the context of the connection below. Qt removes the connection when the
    // context is destroyed, so dropping the handle stops the callbacks even if the service lives
    // on.
    auto guard = std::make_shared<QObject>();
    QObject::connect(service.get(), &DeviceStateService::changed, guard.get(),
                     [callback](const DeviceState &state) { callback(deviceViewOf(state)); });
    // The signal tells only of changes, so the present state is reported once here.
    callback(deviceViewOf(service->current()));
    return WatchHandle::holding(std::make_pair(service, guard));
  };
  hooks.isIgnoringBatteryOptimizations = backgroundRunStatus;
  hooks.openBatteryOptimizationSettings = openBackgroundRunPage;
  hooks.watchActiveTaskCount = [](ServiceContainer &container, std::function<void(const qint64 &)> callback) {
    const auto deliver = [callback](const AsyncValue<qint64> &value) {
      // Loading and failed values are skipped, and the caller keeps the last count it was given.
      if (value.hasValue()) callback(value.value());
    };
    ProviderSubscription subscription = container.listen(activeTaskCountProvider, deliver);
    // Reports the present count after subscribing, so a change between the two steps is not lost.
    deliver(container.read(activeTaskCountProvider));
    return WatchHandle::holding(std::move(subscription));
  };
  hooks.setUserScoped(UserScopedSlot::taskListEntries, taskListEntriesProvider);
}

void registerAccelerationHooks(FeatureHooks &hooks) {
  hooks.restoreAccelerationState = &acceleration_hooks_detail::restore;
  // The scheduler is built when the shell first keeps its services; from then on it reads the end time
  // and runs a pass with a boost on every change of it. Share acceleration runs alongside.
  auto keep = hooks.keepShellServicesAlive;
  // Replaces the hook with one that first calls the hook found at registration. A hook set later
  // by plain assignment would drop the acceleration part.
  hooks.keepShellServicesAlive = [keep](ServiceContainer &container) {
    WatchHandle kept = keep ? keep(container) : WatchHandle();
    std::shared_ptr<DownloadScheduler> scheduler = container.read(downloadSchedulerProvider);
    std::shared_ptr<AccelerationService> acceleration = container.read(accelerationServiceProvider);
    std::weak_ptr<AccelerationService> weak = acceleration;
    // The scheduler keeps this function, so it holds the service weakly and does not prolong its
    // life. Once the service is gone the answer is false, that is, no acceleration.
    scheduler->setAccelerationActive([weak](Instant now) {
      const auto live = weak.lock();
      return live && live->isActiveAt(now);
    });
    std::weak_ptr<DownloadScheduler> weakScheduler = scheduler;
    // The scheduler is the context object, so Qt also ends the connection when the scheduler is
    // destroyed first.
    auto connection =
        QObject::connect(acceleration.get(), &AccelerationService::untilChanged, scheduler.get(), [weakScheduler] {
          if (const auto live = weakScheduler.lock()) live->onAccelerationChanged();
        });
    // An acceleration that is already running, such as one restored at start-up, sent its signal
    // before the connection existed, so the scheduler is told here.
    if (acceleration->isActiveAt(container.read(appClockProvider)->now())) scheduler->onAccelerationChanged();
    // Completed downloads are offered back to the swarm while the shell is shown.
    std::shared_ptr<ShareAcceleration> share = container.read(shareAccelerationProvider);
    auto held = std::make_shared<WatchHandle>(std::move(kept));
    // The closure owns the acceleration and share services for as long as the handle lives. On
    // release the signal is cut first and the kept services go after it, so no change reaches the
    // scheduler while they are let go.
    return WatchHandle([held, connection, acceleration, share]() mutable {
      QObject::disconnect(connection);
      held.reset();
    });
  };
}

// The first call assigns the keep-alive hook and the acceleration call wraps it; in the reverse
// order the assignment would overwrite the wrapper.
void installDownloads(FeatureHooks &hooks) {
  fillDownloadHooks(hooks);
  registerTransferPage(hooks);
  registerAccelerationHooks(hooks);
  registerDownloadSettingsHooks(hooks);
}

}  // namespace ovra
