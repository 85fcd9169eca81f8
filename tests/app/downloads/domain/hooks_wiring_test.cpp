// The downloads hooks in a service container built as the app builds it: the settings restore, the
// home shell's keep-alive starting the event sync and the scheduler, the device state and the
// transfer-list stream among the user-scoped values.

#include "app/core/capturing_log_sink.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/core_providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/downloads_module.h"
#include "app/resources/domain/store/resource_store_providers.h"
#include "app/resources/resources_module.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "downloads_test_support.h"
#include "support/engine/engine_relay.h"

#include <qcoro/qcorotimer.h>

namespace ovra::downloads_test {
namespace {

using testing::EngineRelay;
using testing::loopbackEngineOptions;

// Answers every read a moment later, as the platform's store does: whatever reads the signed-in user
// really suspends there.
class LateSecureStore final : public SecureStore {
 public:
  explicit LateSecureStore(const QString &userId) {
    entries_.insert(QString::fromLatin1(SessionStore::kCurrentUserIdKey), userId);
  }
  QString backendName() const override { return QStringLiteral("late"); }

 protected:
  QCoro::Task<std::optional<QString>> readSecret(QString key) override {
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    const auto it = entries_.constFind(key);
    co_return it == entries_.cend() ? std::nullopt : std::optional<QString>(*it);
  }
  QCoro::Task<> writeSecret(QString key, QString value) override {
    entries_.insert(key, value);
    co_return;
  }
  QCoro::Task<> removeSecret(QString key) override {
    entries_.remove(key);
    co_return;
  }

 private:
  QHash<QString, QString> entries_;
};

class DownloadsHooksTest : public DatabaseFixture {
 protected:
  // The container as the app builds it, with the downloads and resource-store hooks filled.
  std::unique_ptr<ServiceContainer> buildContainer(ScopedFeatureHooks &hooks, std::shared_ptr<SecureStore> secrets) {
    installResourceStoreHooks(*hooks);
    fillDownloadHooks(*hooks);
    relay_.startEngine(loopbackEngineOptions(dir_.filePath(QStringLiteral("metadata")).toStdString()));
    const QString root = dir_.filePath(QStringLiteral("root"));
    auto storage = std::make_shared<StorageService>([root] { return root; });
    storage->initialize();
    AppConfig config;
    config.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
    config.clientVersion = QStringLiteral("1.0.0");
    return createServiceContainer(
        {appEnvironmentProvider.overrideWith(config), secureStoreProvider.overrideWith(std::move(secrets)),
         appDatabaseProvider.overrideWith(database_), storageServiceProvider.overrideWith(storage),
         appMessengerProvider.overrideWith(relay_.appMessenger())});
  }
  EngineRelay relay_;
};

TEST_F(DownloadsHooksTest, TheHomeShellStartsTheSyncAndTheScheduler) {
  ScopedFeatureHooks hooks;
  auto container = buildContainer(hooks, std::make_shared<MemorySecureStore>());
  EngineRelay &relay = relay_;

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
  qint64 active = -1;
  WatchHandle watch = hooks->watchActiveTaskCount(*container, [&active](const qint64 &count) { active = count; });
  EXPECT_TRUE(spinUntil([&] { return active == 0; }));
  // The badge counts the rows neither completed nor failed; deleted rows are not listed.
  const std::vector<std::pair<const char *, TaskStatus>> rows{{"old", TaskStatus::failed},
                                                              {"gone", TaskStatus::deleted},
                                                              {"mid", TaskStatus::completed},
                                                              {"new", TaskStatus::paused},
                                                              {"newer", TaskStatus::paused}};
  int offset = 0;
  for (const auto &[id, status] : rows) {
    Task task = makeTask(QString::fromLatin1(id), QStringLiteral("r"), offset, status);
    task.updatedAt = at(offset++);
    saveTask(task);
  }
  EXPECT_TRUE(spinUntil([&] { return active == 2; }));
  watch.reset();
  container.reset();
}

// The transfer list's query is created only once the signed-in user is read, after the provider's build
// has returned: the work that follows must keep what it needs in its own frame.
TEST_F(DownloadsHooksTest, TheTransferListFollowsItsQueryAfterALateUserRead) {
  ScopedFeatureHooks hooks;
  auto container = buildContainer(hooks, std::make_shared<LateSecureStore>(QStringLiteral("u1")));
  addResource(QStringLiteral("r"), 2);
  std::vector<TaskListEntry> entries;
  int deliveries = 0;
  ProviderSubscription subscription =
      container->listen(taskListEntriesProvider, [&](const AsyncValue<std::vector<TaskListEntry>> &value) {
        if (!value.hasValue()) return;
        entries = value.value();
        ++deliveries;
      });
  (void)container->read(taskListEntriesProvider);
  ASSERT_TRUE(spinUntil([&] { return deliveries > 0; }));
  EXPECT_TRUE(entries.empty());

  Task task = makeTask(QStringLiteral("t1"), QStringLiteral("r"), 1, TaskStatus::waiting, QStringLiteral("r"));
  task.userId = QStringLiteral("u1");
  saveTask(task);
  ASSERT_TRUE(spinUntil([&] { return entries.size() == 1; }));
  EXPECT_EQ(entries.front().task.id, QStringLiteral("t1"));
  EXPECT_EQ(entries.front().fileName, QStringLiteral("file1.bin"));
  subscription = {};
  container.reset();
}

// The task service of the container knows the user's entitlements: its creation log states the
// concurrency cap as the rights compute it.
TEST_F(DownloadsHooksTest, TheCreationLogStatesTheEntitledConcurrency) {
  auto logs = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::debug, {logs});
  ScopedFeatureHooks hooks;
  auto container = buildContainer(hooks, std::make_shared<LateSecureStore>(QStringLiteral("u1")));
  addResource(QStringLiteral("r"), 2);
  const Result<Entitlements> entitled = awaitTask(container->read(membershipServiceProvider)->computeEntitlements());
  ASSERT_TRUE(entitled.isSuccess());
  const auto created = awaitTask(
      container->read(taskServiceProvider)->createDownloadTasks({QStringLiteral("r_0")}, QStringLiteral("r")));
  ASSERT_TRUE(created.isSuccess());
  const auto records = logs->find(QStringLiteral("download tasks created"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].data.value("maxConcurrentTasks", nlohmann::json()),
            nlohmann::json(entitled.value().concurrency));
  container.reset();
  AppLogger::configure(LogLevel::info, {});
}

}  // namespace
}  // namespace ovra::downloads_test
