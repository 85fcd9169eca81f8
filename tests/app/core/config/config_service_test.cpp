/*
 * Runs the config service against a fake HTTP service and a cache store, and checks which snapshot
 * ends up current. A refresh fetches a remote snapshot through the repository, applies it and
 * writes it to the cache; a later service on the same repository loads it back from there.
 * Accepted snapshots are collected through the signal, and warnings through a capturing log sink.
 * The cache write may finish after the refresh has returned, so tests spin the event loop before
 * they look at its outcome.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/core/capturing_log_sink.h"
#include "app/core/config/config_service.h"
#include "app/data/app_database.h"
#include "app/data/dao_config_cache_store.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

namespace ovra {
namespace {

using testing::awaitTask;
using testing::FakeReply;

// The members build on each other: the client feeds the repository and the repository feeds the
// service. They are declared in that order, so destruction runs the other way and the service goes
// first.
class ConfigServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base address is read from the service further down, so it has to be started first; a
    // start that returns 0 ends the setup here.
    ASSERT_NE(service.start(), 0);
    sink = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::debug, {sink});
    ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.receiveTimeout = std::chrono::milliseconds(800);
    client = ApiClient::create(settings, {}, nullptr);
    repository = std::make_unique<ConfigRepository>(ConfigApi(*client), cache, clock);
    config = std::make_unique<ConfigService>(*repository);
    QObject::connect(config.get(), &ConfigService::snapshotAccepted,
                     [this](const RemoteConfig &snapshot) { seen.push_back(snapshot); });
  }
  void TearDown() override { AppLogger::configure(LogLevel::info, {}); }

  // The one value repeats the version, so snapshots of different versions also differ in content.
  RemoteConfig cached(qint64 version) {
    return RemoteConfig::fromCache(nlohmann::json{{"schemaVersion", version}, {"values", {{"k", version}}}}, clock);
  }

  testing::FakeService service;
  testing::FakeClock clock;
  std::shared_ptr<CapturingLogSink> sink;
  MemoryConfigCacheStore cache;
  std::unique_ptr<ApiClient> client;
  std::unique_ptr<ConfigRepository> repository;
  std::unique_ptr<ConfigService> config;
  std::vector<RemoteConfig> seen;
};

// The steps run on one service, so each starts from what the earlier ones left. A cached snapshot
// is taken when its version is equal or higher: 5 after 5 passes, 4 after 5 does not. A remote one
// replaces the cache even with a lower version, 1 over 5, and from then on cached version 0 is
// refused against 1.
TEST_F(ConfigServiceTest, ApplyFollowsSourceAndVersionRules) {
  const RemoteConfig remoteV1 = RemoteConfig::fromResponse(nlohmann::json{{"schemaVersion", 1}}, clock);
  const struct {
    const char *name;
    RemoteConfig snapshot;
    bool accepted;
  } steps[] = {
      {"bundled refused", RemoteConfig::bundled(clock), false},
      {"cache v0 equals bundled v0", cached(0), true},
      {"cache v5 newer", cached(5), true},
      {"cache v4 older", cached(4), false},
      {"cache v5 equal", cached(5), true},
      {"remote v1 replaces cache v5", remoteV1, true},
      {"cache v0 below remote v1", cached(0), false},
  };
  // Counts the expected acceptances from the table, four of the seven steps, to compare with the
  // number of signals.
  std::size_t accepted = 0;
  for (const auto &step : steps) {
    EXPECT_EQ(config->apply(step.snapshot), step.accepted) << step.name;
    accepted += step.accepted ? 1 : 0;
    if (step.accepted) {
      EXPECT_EQ(config->current().version(), step.snapshot.version()) << step.name;
    }
  }
  // A watcher sees every accepted snapshot once and never a refused one.
  EXPECT_EQ(seen.size(), accepted);
  EXPECT_EQ(config->current().source(), ConfigSource::remote);
}

TEST_F(ConfigServiceTest, RefreshAppliesAndWritesTheCacheRow) {
  service.state().configVersion = 7;
  service.state().configValues = {{"task.scheduler.tickSeconds", 9}};
  const Result<RemoteConfig> result = awaitTask(config->refresh());
  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(config->current().version(), 7);
  EXPECT_EQ(config->current().getInt(QStringLiteral("task.scheduler.tickSeconds"), 0), 9);
  ASSERT_EQ(seen.size(), 1u);
  // Gives the cache write time to land, since the finished refresh does not promise that the row
  // is there.
  testing::spinEventLoop(20);
  ASSERT_TRUE(cache.row.has_value());
  EXPECT_EQ(cache.row->version, 7);
  const auto payload = nlohmann::json::parse(cache.row->payloadJson.toStdString());
  EXPECT_TRUE(payload.is_object());
  EXPECT_TRUE(payload.contains("schemaVersion") && payload.contains("publishedAt") && payload.contains("values"));

  // The next start reads it back.
  ConfigService next(*repository);
  awaitTask(next.loadCached());
  EXPECT_EQ(next.current().source(), ConfigSource::cache);
  EXPECT_EQ(next.current().version(), 7);
}

TEST_F(ConfigServiceTest, FailedRefreshChangesNothing) {
  // The scripted 503 must leave all three places alone: the current snapshot, the signal and the
  // cache.
  service.script("GET", "/config", FakeReply::json(503, {{"message", "busy"}}));
  const Result<RemoteConfig> result = awaitTask(config->refresh());
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error()->code(), AppErrorCode::serverError);
  EXPECT_EQ(config->current().source(), ConfigSource::bundled);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(cache.writes, 0);
}

TEST_F(ConfigServiceTest, FailedCacheWriteKeepsTheRemoteSnapshot) {
  cache.failing = true;
  ASSERT_TRUE(awaitTask(config->refresh()).isSuccess());
  testing::spinEventLoop(20);
  EXPECT_EQ(config->current().source(), ConfigSource::remote);
  // The failed write is logged once by the repository and once more by the service, so the tag is
  // needed to tell the two entries apart.
  EXPECT_EQ(sink->find(QStringLiteral("save config cache failed"), QStringLiteral("config.repository")).size(), 1u);
  EXPECT_EQ(sink->find(QStringLiteral("save config cache failed"), QStringLiteral("config.service")).size(), 1u);
}

// Whatever the store holds, loading ends with one "config ready" entry. Text that does not parse
// and a failing store add a warning, while a missing row and valid JSON that is not an object fall
// back to the bundled values without one.
TEST_F(ConfigServiceTest, LoadCachedReportsWhatItEndsWith) {
  const struct {
    const char *name;
    std::optional<QString> payload;
    bool failing;
    qint64 version;
    const char *source;
    bool warned;
  } cases[] = {
      {"no row", std::nullopt, false, 0, "bundled", false},
      {"malformed json", QStringLiteral("{oops"), false, 0, "bundled", true},
      {"json but no object", QStringLiteral("[1,2]"), false, 0, "bundled", false},
      {"store fails", QStringLiteral("{}"), true, 0, "bundled", true},
      {"good row", QStringLiteral(R"({"schemaVersion": 3, "values": {"a": 1}})"), false, 3, "cache", false},
  };
  for (const auto &c : cases) {
    // The sink is shared by all rows, so entries of the row before would spoil the exact counts
    // below.
    sink->clear();
    MemoryConfigCacheStore store;
    store.failing = c.failing;
    // The row's own version is 0 in each case, so the 3 expected for the good row can come just
    // from the payload.
    if (c.payload) store.row = ConfigCacheRow{0, *c.payload, QDateTime::currentDateTime()};
    ConfigRepository repo(ConfigApi(*client), store, clock);
    ConfigService fresh(repo);
    awaitTask(fresh.loadCached());
    const auto ready = sink->find(QStringLiteral("config ready"), QStringLiteral("config.service"));
    ASSERT_EQ(ready.size(), 1u) << c.name;
    EXPECT_EQ(ready[0].data["version"], c.version) << c.name;
    EXPECT_EQ(ready[0].data["source"], c.source) << c.name;
    EXPECT_EQ(sink->find(QStringLiteral("read cached config failed"), QStringLiteral("config.service")).size(),
              c.warned ? 1u : 0u)
        << c.name;
  }
}

TEST_F(ConfigServiceTest, TheCacheRowLivesInTheDatabase) {
  // Declared first and so destroyed last: the directory is still there while the services, the
  // store and the database handle go away.
  QTemporaryDir dir;
  std::shared_ptr<db::AppDatabase> database = awaitTask(db::AppDatabase::open(dir.path()));
  DaoConfigCacheStore store(database->configsDao());
  ConfigRepository repo(ConfigApi(*client), store, clock);
  ConfigService first(repo);
  service.state().configVersion = 4;
  ASSERT_TRUE(awaitTask(first.refresh()).isSuccess());
  // Lets the first write finish, so that the second refresh meets an existing row.
  testing::spinEventLoop(100);
  ASSERT_TRUE(awaitTask(first.refresh()).isSuccess());  // a second write replaces the one row
  testing::spinEventLoop(100);

  ConfigService next(repo);
  awaitTask(next.loadCached());
  EXPECT_EQ(next.current().source(), ConfigSource::cache);
  EXPECT_EQ(next.current().version(), 4);
  // Loading a values object from the cache adds no defaults, so the full count shows that the
  // merged set was stored, not merely what differs from the built-in values.
  EXPECT_EQ(next.current().values().size(), 128u);
}

}  // namespace
}  // namespace ovra
