// A pasted link to a saved resource: metadata served by the service's cache, against metadata fetched by
// the real engine (over its channels) from a seeder on loopback. Each iteration imports a new torrent.

#include "app/account/domain/rights/membership_service.h"
#include "app/core/app_logger.h"
#include "app/core/config/config_cache_store.h"
#include "app/core/config/config_repository.h"
#include "app/core/config/config_service.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/app_database.h"
#include "app/data/settings_repository.h"
#include "app/downloads/domain/engine/torrent_bridge.h"
#include "app/downloads/domain/engine/torrent_engine.h"
#include "app/resources/domain/import/guest_parse_limiter.h"
#include "app/resources/domain/import/resource_metadata_cache_api.h"
#include "app/resources/domain/import/resource_service.h"
#include "support/engine/engine_channel_harness.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/swarm/loopback_swarm.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times ResourceService taking a magnet link to a saved resource, with the metadata coming from
// one of two sources. ImportStack wires the real service to a fake backend, a temporary database
// and an engine reached through a test harness, and its import() runs one link to the end and says
// whether it succeeded. Both benchmarks create the application object first, since the awaited
// work needs its event loop, then build one stack and keep it for all iterations, so saved
// resources pile up in the same database. Each iteration prepares its link and metadata source
// with the timer paused and then times the import.
QCoreApplication &importBenchApp() {
  static int argc = 1;
  static char name[] = "resources_import_bench";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

class RoomyMembership final : public ovra::MembershipService {
 public:
  QCoro::Task<ovra::Result<ovra::Entitlements>> computeEntitlements() override {
    ovra::Entitlements e;
    // The cast comes before the shift because 1 << 50 does not fit an int. The result, 1 PiB, is
    // far above what a run saves: 20 cached torrents of 20 MiB make 400 MiB.
    e.baseCapacityBytes = qint64(1) << 50;
    co_return ovra::Success(e);
  }
};

// The members are declared in the order they depend on each other, and destruction runs backwards:
// resources goes first, then the engine, then the harness whose messenger the engine's bridge
// uses, and the temporary directory last. Moving a member above something it refers to would break
// that.
struct ImportStack {
  ImportStack() : database(ovra::testing::awaitTask(ovra::db::AppDatabase::open(dir.path()))) {
    ovra::AppLogger::configure(ovra::LogLevel::warning, {});
    service.start();
    service.state().issueTokens();
    ovra::testing::awaitTask(sessions.saveTokens(service.state().accessToken, service.state().refreshToken));
    ovra::testing::awaitTask(sessions.setCurrentUserId(QStringLiteral("bench-user")));
    ovra::ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("bench");
    settings.httpLogging = false;
    // The token is read through the callback when the client asks for it, not fixed here. The
    // callback holds this, so the stack must stay at the address where it was built.
    client = ovra::ApiClient::create(
        settings, [this]() { return sessions.accessToken(); }, nullptr);
    api = std::make_unique<ovra::ResourcesApi>(*client);
    repository = std::make_unique<ovra::ResourceRepository>(database->resourcesDao(), database->localFilesDao(), *api,
                                                            [this] { return sessions.currentUserId(); });
    configRepository =
        std::make_unique<ovra::ConfigRepository>(ovra::ConfigApi(*client), configCache, ovra::Clock::system());
    config = std::make_unique<ovra::ConfigService>(*configRepository);
    settingsRepository = std::make_unique<ovra::SettingsRepository>(database->localSettingsDao());
    limiter = std::make_unique<ovra::GuestParseLimiter>(*settingsRepository, *config);
    cacheApi = std::make_unique<ovra::ResourceMetadataCacheApi>(*client);
    // The host is started before the bridge is built on the harness's app messenger, so it has
    // been started by the time an import reaches the engine.
    harness.startHost();
    engine = std::make_unique<ovra::TorrentEngine>(std::make_shared<ovra::TorrentBridge>(harness.appMessenger()));
    // The service gets references and one raw pointer, cacheApi.get(); the stack keeps ownership
    // of all of them.
    resources = std::make_unique<ovra::ResourceService>(
        ovra::ResourceService::Dependencies{*repository,
                                            *engine,
                                            capacity,
                                            membership,
                                            *config,
                                            [this] { return sessions.currentUserId(); },
                                            *limiter,
                                            cacheApi.get(),
                                            {}});
  }

  // Runs the event loop until the import task is done and reduces its result to a bool. The reason
  // for a failure is dropped, so the benchmarks can only report that an import failed.
  bool import(const QString &link) {
    const auto result = ovra::testing::awaitTask(resources->importMagnetGuarded(link, std::chrono::seconds(40)), 60000);
    return result.isSuccess();
  }

  QTemporaryDir dir;
  ovra::testing::FakeService service;
  ovra::MemorySecureStore secrets;
  ovra::SessionStore sessions{secrets};
  std::shared_ptr<ovra::db::AppDatabase> database;
  std::unique_ptr<ovra::ApiClient> client;
  std::unique_ptr<ovra::ResourcesApi> api;
  std::unique_ptr<ovra::ResourceRepository> repository;
  ovra::MemoryConfigCacheStore configCache;
  std::unique_ptr<ovra::ConfigRepository> configRepository;
  std::unique_ptr<ovra::ConfigService> config;
  std::unique_ptr<ovra::SettingsRepository> settingsRepository;
  std::unique_ptr<ovra::GuestParseLimiter> limiter;
  std::unique_ptr<ovra::ResourceMetadataCacheApi> cacheApi;
  ovra::CapacityService capacity;
  RoomyMembership membership;
  ovra::testing::EngineChannelHarness harness;
  std::unique_ptr<ovra::TorrentEngine> engine;
  std::unique_ptr<ovra::ResourceService> resources;
};

void BM_PasteToSavedFromCache(benchmark::State &state) {
  importBenchApp();
  ImportStack stack;
  for (auto _ : state) {
    state.PauseTiming();
    const QString link = QString::fromStdString(ovra::swarm::unservedMagnet());
    // The metadata is stored under the hash as MagnetUri parses it from the same link, so the key
    // and the infoHash field cannot differ from the link in case or encoding.
    const std::string hash = ovra::MagnetUri::parse(link).infoHash.toStdString();
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < 20; ++i)
      files.push_back({{"index", i}, {"path", "季/第" + std::to_string(i) + "集.mkv"}, {"size", 1 << 20}});
    // totalSize has to stay the sum of the files above: 20 files of 1 << 20 bytes are 20 << 20, or
    // 20,971,520 bytes.
    stack.service.state().resourceMetadata[hash] = {
        {"infoHash", hash}, {"name", "季"}, {"totalSize", 20 << 20}, {"files", files}};
    state.ResumeTiming();
    // SkipWithError marks the whole run as failed and the loop stops before the next iteration, so
    // a failed import is not reported as a fast one.
    if (!stack.import(link)) state.SkipWithError("import failed");
  }
}
// The count is fixed at 20 because each iteration adds a resource to the shared database; a count
// chosen by the library would change how full it gets between runs.
BENCHMARK(BM_PasteToSavedFromCache)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_PasteToSavedFromSeeder(benchmark::State &state) {
  importBenchApp();
  ImportStack stack;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The number n gives each seeder its own directory and torrent name, seed-0 and 季0 first, so
    // that a later import does not meet a torrent that is already saved. Its three files add up to
    // 500,900 bytes.
    auto seeder = std::make_unique<ovra::swarm::LoopbackSeeder>(
        std::filesystem::path(stack.harness.path("seed-" + std::to_string(n))), "季" + std::to_string(n),
        std::vector<ovra::swarm::SwarmFile>{{"e1.mkv", 300000}, {"e2.mkv", 200000}, {"sub/e1.srt", 900}});
    ++n;
    state.ResumeTiming();
    if (!stack.import(QString::fromStdString(seeder->magnet()))) state.SkipWithError("import failed");
    state.PauseTiming();
    // The seeder must live until the import returns, since it is the source of the metadata.
    // Ending it here, with the timer paused, keeps its shutdown out of the result and leaves one
    // seeder running at a time.
    seeder.reset();
    state.ResumeTiming();
  }
}
// Real time is needed here too: most of the work happens while this thread waits for the engine
// and the seeder.
BENCHMARK(BM_PasteToSavedFromSeeder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
