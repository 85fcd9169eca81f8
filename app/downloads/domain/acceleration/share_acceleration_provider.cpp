/*
 * Builds the share-acceleration service from seven watched collaborators and starts it before any
 * reader receives it, so nobody sees an instance that is not running.
 */
#include "app/downloads/domain/acceleration/share_acceleration_provider.h"

#include "app/data/data_providers.h"
#include "app/downloads/domain/downloads_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<ShareAcceleration>> shareAccelerationProvider{
    "shareAccelerationProvider", [](ProviderRef &ref) {
      ShareAcceleration::Collaborators c;
      c.tasks = ref.watch(taskRepositoryProvider);
      c.resources = ref.watch(taskResourcesProvider);
      c.localFiles = ref.watch(localFileRepositoryProvider);
      c.engine = ref.watch(torrentEngineProvider);
      c.settings = ref.watch(settingsServiceProvider);
      c.deviceState = ref.watch(deviceStateProvider);
      c.storage = ref.watch(storageServiceProvider);
      auto share = std::make_shared<ShareAcceleration>(c);
      share->start();
      // The callback keeps its own reference, so the service still exists when dispose() runs,
      // even if every reader has dropped it.
      ref.onDispose([share] { share->dispose(); });
      return share;
    }};

}  // namespace ovra
