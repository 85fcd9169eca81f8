#pragma once
// The downloads services and streams in the service container.

#include "app/account/domain/rights/membership_service.h"
#include "app/account/domain/rights/rights_providers.h"
#include "app/core/container/providers.h"
#include "app/downloads/domain/engine/task_engine_sync.h"
#include "app/downloads/domain/scheduler/download_scheduler.h"
#include "app/downloads/domain/service/task_service.h"
#include "app/downloads/domain/settings/background_run_settings.h"
#include "app/downloads/domain/settings/device_state.h"
#include "app/downloads/domain/settings/peer_discovery_settings.h"
#include "app/downloads/domain/settings/settings_service.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

extern const ValueProvider<std::shared_ptr<TorrentBridge>> torrentBridgeProvider;
extern const ValueProvider<std::shared_ptr<TorrentEngine>> torrentEngineProvider;
extern const ValueProvider<std::shared_ptr<TaskRepository>> taskRepositoryProvider;
extern const ValueProvider<std::shared_ptr<LocalFileRepository>> localFileRepositoryProvider;
// The resource store as the task service uses it, built by what the resource store installs below.
extern const ValueProvider<std::shared_ptr<TaskResources>> taskResourcesProvider;
// The resource store depends on downloads, so it hands its adapter in from its side when the features
// fill their hooks. Until then reading taskResourcesProvider fails.
using TaskResourcesBuilder = std::function<std::shared_ptr<TaskResources>(ProviderRef &)>;
void installTaskResources(TaskResourcesBuilder build);
extern const ValueProvider<std::shared_ptr<TaskService>> taskServiceProvider;
extern const ValueProvider<std::shared_ptr<SwarmStatusBoard>> swarmStatusProvider;
// Started when built (the home shell keeps it), disposed with the container.
extern const ValueProvider<std::shared_ptr<TaskEngineSync>> taskEngineSyncProvider;
// membershipServiceProvider: app/account/rights/rights_providers.h
extern const ValueProvider<std::shared_ptr<SettingsService>> settingsServiceProvider;
extern const StreamProvider<UserSettings> userSettingsProvider;
// False on the desktop: no device state, battery, metered network or background run.
extern const ValueProvider<bool> mobileDeviceFeaturesProvider;
// The channel service where the platform reports device facts (started when built, disposed with the
// container); otherwise the unsupported one.
extern const ValueProvider<std::shared_ptr<DeviceStateService>> deviceStateProvider;
extern const ValueProvider<std::shared_ptr<BackgroundRunSettings>> backgroundRunSettingsProvider;
// Started when built (the home shell keeps it), disposed with the container.
extern const ValueProvider<std::shared_ptr<DownloadScheduler>> downloadSchedulerProvider;
extern const StreamProvider<DownloadSchedulerState> downloadSchedulerStateProvider;
// The task stream and the transfer-list stream of the signed-in user.
extern const StreamProvider<std::vector<Task>> taskListProvider;
// How many of the task stream's rows are neither completed nor failed (the navigation badge), counted
// by the database rather than read row by row.
extern const StreamProvider<qint64> activeTaskCountProvider;
extern const StreamProvider<std::vector<TaskListEntry>> taskListEntriesProvider;
// The transfer list as a chain of changes worked out on the database worker (the transfer, cloud and
// folder pages). Not reset with the signed-in user: its pages follow the account with TaskListAccount.
extern const StreamProvider<TaskListChanges> taskListChangesProvider;

// The account a page's task list is for. The list's query is made for the account signed in when it
// started, so another account signing in while the page is up, or a list kept from an earlier visit
// under another account, starts it again.
class TaskListAccount {
 public:
  void signedIn(ServiceContainer &container, const QString &userId);

 private:
  std::optional<QString> listUser_;
};
// Pushes the peer-discovery configuration into the engine while it lives.
extern const ValueProvider<std::shared_ptr<PeerDiscoverySettings>> peerSettingsProvider;

}  // namespace ovra
