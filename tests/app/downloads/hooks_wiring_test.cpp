// The downloads hooks in a service container built as the app builds it: the settings restore, the
// home shell's keep-alive starting the event sync and the scheduler, the device state and the
// transfer-list stream among the user-scoped values.

#include "app/core/net/memory_secure_store.h"
#include "app/downloads/downloads_hooks.h"
#include "app/downloads/downloads_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/core_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "downloads_test_support.h"
#include "engine_relay.h"

namespace ovra::downloads_test {
namespace {

class DownloadsHooksTest : public DatabaseFixture {};

TEST_F(DownloadsHooksTest, TheHomeShellStartsTheSyncAndTheScheduler) {
  ScopedFeatureHooks hooks;
  fillDownloadHooks(*hooks);
  EngineRelay relay;
  relay.startEngine(loopbackEngineOptions(dir_.filePath(QStringLiteral("metadata")).toStdString()));
  const QString root = dir_.filePath(QStringLiteral("root"));
  auto storage = std::make_shared<StorageService>([root] { return root; });
  storage->initialize();
  AppConfig config;
  config.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
  config.clientVersion = QStringLiteral("1.0.0");
  std::shared_ptr<SecureStore> secrets = std::make_shared<MemorySecureStore>();
  auto container = createServiceContainer({appEnvironmentProvider.overrideWith(config),
                                           secureStoreProvider.overrideWith(secrets),
                                           appDatabaseProvider.overrideWith(database_),
                                           storageServiceProvider.overrideWith(storage),
                                           appMessengerProvider.overrideWith(relay.appMessenger())});

  awaitTask(hooks->restoreSettings(*container));
  EXPECT_EQ(container->read(settingsServiceProvider)->current().maxConcurrentTasks, 3);
  {
    WatchHandle shell = hooks->keepShellServicesAlive(*container);
    ASSERT_TRUE(spinUntil([&] { return container->read(downloadSchedulerProvider)->state().started; }));
    // The scheduler's first pass reached the engine through the module's messenger.
    ASSERT_TRUE(spinUntil([&] { return !relay.callsOf("getEngineStatus").empty(); }, 10000));
  }
  EXPECT_FALSE(hooks->deviceStateSupported(*container));
  EXPECT_EQ(&hooks->userScopedAt(UserScopedSlot::taskListEntries), &taskListEntriesProvider);
  std::vector<TaskBadgeState> badges{TaskBadgeState::failed};
  WatchHandle watch = hooks->watchTaskBadgeStates(*container, [&badges](const std::vector<TaskBadgeState>& states) { badges = states; });
  EXPECT_TRUE(spinUntil([&] { return badges.empty(); }));
  watch.reset();
  container.reset();
}

}  // namespace
}  // namespace ovra::downloads_test
