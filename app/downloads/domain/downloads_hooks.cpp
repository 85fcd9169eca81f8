/*
 * Connects the shell to downloads by filling a table of callbacks, each of which reads the
 * provider it needs from the container passed in. One-off hooks run a task and return its outcome.
 * Watching hooks deliver the current value at once, then later changes, and return a handle whose
 * lifetime is the subscription's.
 */
#include "app/downloads/domain/downloads_hooks.h"

#include "app/downloads/domain/downloads_providers.h"
#include "app/shell/container/feature_hooks.h"

namespace ovra {

namespace {

// Every status other than completed and failed counts as active, so a newly added status would
// show as active too.
TaskBadgeState badgeOf(TaskStatus status) {
  if (status == TaskStatus::completed) return TaskBadgeState::completed;
  if (status == TaskStatus::failed) return TaskBadgeState::failed;
  return TaskBadgeState::active;
}

QCoro::Task<void> restoreSettings(ServiceContainer& container) {
  // The frame holds the service across the await, and the container is not touched after it.
  std::shared_ptr<SettingsService> service = container.read(settingsServiceProvider);
  co_await service->restore();
}

QCoro::Task<std::optional<bool>> backgroundRunStatus(ServiceContainer& container) {
  std::shared_ptr<BackgroundRunSettings> settings = container.read(backgroundRunSettingsProvider);
  const std::optional<bool> status = co_await settings->isIgnoringBatteryOptimizations();
  co_return status;
}

// The message to show when the system page did not open; other failures propagate to the caller.
QCoro::Task<std::optional<QString>> openBackgroundRunPage(ServiceContainer& container) {
  std::shared_ptr<BackgroundRunSettings> settings = container.read(backgroundRunSettingsProvider);
  // Stays empty when the page opened, so an empty result means success.
  std::optional<QString> failure;
  try {
    co_await settings->openBatteryOptimizationSettings();
  } catch (const BackgroundRunError& error) {
    failure = error.message();
  }
  co_return failure;
}

DeviceStateView deviceViewOf(const DeviceState& state) { return DeviceStateView{state.supported, state.connected}; }

}  // namespace

void fillDownloadHooks(FeatureHooks& hooks) {
  hooks.restoreSettings = restoreSettings;
  // Reading is enough: building the provider applies the configuration and connects it to later
  // snapshots, so the value itself is dropped.
  hooks.followPeerSettings = [](ServiceContainer& container) { (void)container.read(peerSettingsProvider); };
  hooks.keepShellServicesAlive = [](ServiceContainer& container) {
    // Built on the first show of the home shell; they live until the container disposes them.
    std::shared_ptr<TaskEngineSync> sync = container.read(taskEngineSyncProvider);
    std::shared_ptr<DownloadScheduler> scheduler = container.read(downloadSchedulerProvider);
    return WatchHandle::holding(std::make_pair(sync, scheduler));
  };
  hooks.deviceStateSupported = [](ServiceContainer& container) { return container.read(mobileDeviceFeaturesProvider); };
  hooks.watchDeviceState = [](ServiceContainer& container, std::function<void(const DeviceStateView&)> callback) {
    std::shared_ptr<DeviceStateService> service = container.read(deviceStateProvider);
    // The guard is the connection's context object. Once the handle and its guard are gone, Qt
    // drops the connection and the callback is no longer called.
    auto guard = std::make_shared<QObject>();
    QObject::connect(service.get(), &DeviceStateService::changed, guard.get(),
                     [callback](const DeviceState& state) { callback(deviceViewOf(state)); });
    // Runs before the handle is returned, so the callback must not rely on having it.
    callback(deviceViewOf(service->current()));
    return WatchHandle::holding(std::make_pair(service, guard));
  };
  hooks.isIgnoringBatteryOptimizations = backgroundRunStatus;
  hooks.openBatteryOptimizationSettings = openBackgroundRunPage;
  hooks.watchTaskBadgeStates = [](ServiceContainer& container,
                                  std::function<void(const std::vector<TaskBadgeState>&)> callback) {
    const auto deliver = [callback](const AsyncValue<std::vector<TaskStatus>>& value) {
      // Loading or failed values are skipped, which leaves the last delivered badges standing.
      if (!value.hasValue()) return;
      std::vector<TaskBadgeState> states;
      states.reserve(value.value().size());
      for (const TaskStatus status : value.value()) states.push_back(badgeOf(status));
      callback(states);
    };
    ProviderSubscription subscription = container.listen(taskStatusListProvider, deliver);
    deliver(container.read(taskStatusListProvider));
    return WatchHandle::holding(std::move(subscription));
  };
  // Only the entries stream is registered here; the change-chain stream follows the account
  // through TaskListAccount instead.
  hooks.setUserScoped(UserScopedSlot::taskListEntries, taskListEntriesProvider);
}

}  // namespace ovra
