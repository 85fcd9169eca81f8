/*
 * Fills the download slots of the shell's hooks with functions that look up providers in the
 * container they are given. One-off hooks read a provider and act on it, while the watching and
 * keeping hooks return a handle that holds what must stay alive. Dropping that handle lets go of
 * the subscription or services.
 */
#include "app/downloads/downloads_hooks.h"

#include "app/downloads/downloads_providers.h"
#include "app/shell/container/feature_hooks.h"

namespace ovra {

namespace {

// Anything neither completed nor failed counts as active, so paused and waiting tasks do too.
TaskBadgeState badgeOf(TaskStatus status) {
  if (status == TaskStatus::completed) return TaskBadgeState::completed;
  if (status == TaskStatus::failed) return TaskBadgeState::failed;
  return TaskBadgeState::active;
}

QCoro::Task<void> restoreSettings(ServiceContainer& container) {
  std::shared_ptr<SettingsService> service = container.read(settingsServiceProvider);
  co_await service->restore();
}

}  // namespace

void fillDownloadHooks(FeatureHooks& hooks) {
  hooks.restoreSettings = restoreSettings;
  // The value is dropped; the read itself is the purpose.
  hooks.followPeerSettings = [](ServiceContainer& container) { (void)container.read(peerSettingsProvider); };
  hooks.keepShellServicesAlive = [](ServiceContainer& container) {
    // Built on the first show of the home shell; they live until the container disposes them.
    std::shared_ptr<TaskEngineSync> sync = container.read(taskEngineSyncProvider);
    std::shared_ptr<DownloadScheduler> scheduler = container.read(downloadSchedulerProvider);
    return WatchHandle::holding(std::make_pair(sync, scheduler));
  };
  hooks.deviceStateSupported = [](ServiceContainer& container) { return container.read(mobileDeviceFeaturesProvider); };
  hooks.watchTaskBadgeStates = [](ServiceContainer& container,
                                  std::function<void(const std::vector<TaskBadgeState>&)> callback) {
    const auto deliver = [callback](const AsyncValue<std::vector<Task>>& value) {
      // A list that is still loading or has failed is not reported, so the callback keeps its last
      // states.
      if (!value.hasValue()) return;
      std::vector<TaskBadgeState> states;
      for (const Task& task : value.value()) states.push_back(badgeOf(task.status));
      callback(states);
    };
    ProviderSubscription subscription = container.listen(taskListProvider, deliver);
    // Delivers the present list by hand, after subscribing, so no change can fall between the two.
    deliver(container.read(taskListProvider));
    return WatchHandle::holding(std::move(subscription));
  };
  hooks.setUserScoped(UserScopedSlot::taskListEntries, taskListEntriesProvider);
}

}  // namespace ovra
