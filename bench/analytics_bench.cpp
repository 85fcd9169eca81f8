// Storing 10,000 analytics events as the queue does (one transaction each), and uploading the stored
// events to the fake service on 127.0.0.1 in batches of the configured size, one pass after another.

#include "app/core/analytics/analytics_api.h"
#include "app/core/analytics/analytics_store.h"
#include "app/core/analytics/analytics_uploader.h"
#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/analytics_repository.h"
#include "app/data/app_database.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Both benchmarks build a fresh BenchStack per iteration with the timer paused, so opening the
// database, signing in and tearing down stay out of the figures. The store benchmark times
// storeAll(); the upload benchmark fills the queue untimed and then times repeated flush() calls.
// The uploader is built over the same store and repository that took the inserts, which is how it
// finds the events. The application object has to exist before a stack is built, so each benchmark
// creates it first.
constexpr int kEventCount = 10000;

// QCoreApplication keeps references to argc and argv for its whole life, so they are static too.
// The object is created on the first call, shared by both benchmarks and never deleted.
QCoreApplication &analyticsBenchApp() {
  static int argc = 1;
  static char name[] = "analytics_bench";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

// Everything an upload needs, over a fresh database file and a signed-in fake service.
struct BenchStack {
  explicit BenchStack(int batchSize)
      : config(ovra::RemoteConfig::fromResponse({{"event.upload.batchSize", batchSize}})),
        database(ovra::testing::awaitTask(ovra::db::AppDatabase::open(dir.path()))) {
    service.start();
    service.state().issueTokens();
    ovra::testing::awaitTask(sessions.saveTokens(service.state().accessToken, service.state().refreshToken));
    ovra::ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("bench");
    settings.httpLogging = false;
    // The callback reads the token from sessions through this, so the stack must stay at one
    // address; the benchmarks hold it by unique_ptr.
    client = ovra::ApiClient::create(
        settings, [this]() { return sessions.accessToken(); }, nullptr);
    api = std::make_unique<ovra::AnalyticsApi>(*client);
    repository = std::make_unique<ovra::AnalyticsRepository>(database->analyticsDao(), *api);
    store = std::make_unique<ovra::AnalyticsStore>(*repository);
    uploader = std::make_unique<ovra::AnalyticsUploader>(
        *store, *repository, sessions, [this]() { return config; }, clock, clock);
  }

  ovra::AnalyticsEvent event(int i) const {
    ovra::AnalyticsEvent e;
    // Padding the index to 12 decimal digits keeps every id distinct and of equal length: i = 42
    // ends in 000000000042.
    e.eventId = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'));
    e.name = QStringLiteral("page_view");
    // Events lie one second apart, all before the clock's now: i = 0 is 10,000 s back, i = 9,999
    // is 1 s back.
    e.occurredAt = clock.nowUtc().addSecs(i - kEventCount);
    e.sessionId = QStringLiteral("bench-session");
    e.deviceId = QStringLiteral("bench-device");
    e.platform = QStringLiteral("linux");
    e.appVersion = QStringLiteral("1.0.0+1");
    e.properties = {{QStringLiteral("tab"), QStringLiteral("home")}, {QStringLiteral("seconds"), QStringLiteral("60")}};
    return e;
  }

  void storeAll() {
    for (int i = 0; i < kEventCount; ++i) ovra::testing::awaitTask(store->insert(event(i)));
  }

  // Declaration order matters: the folder must exist before the database opens in it, and reverse
  // destruction drops the uploader first and the folder after the database.
  QTemporaryDir dir;
  ovra::testing::FakeService service;
  ovra::MemorySecureStore secrets;
  ovra::SessionStore sessions{secrets};
  ovra::testing::FakeClock clock;
  ovra::RemoteConfig config;
  std::shared_ptr<ovra::db::AppDatabase> database;
  std::unique_ptr<ovra::ApiClient> client;
  std::unique_ptr<ovra::AnalyticsApi> api;
  std::unique_ptr<ovra::AnalyticsRepository> repository;
  std::unique_ptr<ovra::AnalyticsStore> store;
  std::unique_ptr<ovra::AnalyticsUploader> uploader;
};

void BM_StoreTenThousandEvents(benchmark::State &state) {
  analyticsBenchApp();
  ovra::AppLogger::configure(ovra::LogLevel::warning);
  for (auto _ : state) {
    state.PauseTiming();
    auto stack = std::make_unique<BenchStack>(50);
    state.ResumeTiming();
    stack->storeAll();
    state.PauseTiming();
    stack.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_StoreTenThousandEvents)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UploadTenThousandEvents(benchmark::State &state) {
  analyticsBenchApp();
  ovra::AppLogger::configure(ovra::LogLevel::warning);
  const int batchSize = int(state.range(0));
  int requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto stack = std::make_unique<BenchStack>(batchSize);
    stack->storeAll();
    state.ResumeTiming();
    int uploaded = 0;
    // With full batches, size 50 needs 200 passes and size 200 needs 50. Any status other than
    // uploaded ends the loop and marks the run as failed.
    while (uploaded < kEventCount) {
      const ovra::BatchUploadResult result = ovra::testing::awaitTask(stack->uploader->flush());
      if (result.status != ovra::BatchUploadStatus::uploaded) {
        state.SkipWithError("an upload pass did not upload");
        break;
      }
      uploaded += result.uploaded;
    }
    state.PauseTiming();
    // Read before the reset, because the service and its request count belong to the stack.
    requests = stack->service.count("POST", QStringLiteral("/events"));
    stack.reset();
    state.ResumeTiming();
  }
  state.counters["requests"] = requests;
  state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_UploadTenThousandEvents)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
