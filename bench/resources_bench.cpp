// A sync of 10,000 service resources into an empty store and into one that already holds them, and the
// magnet links of a mebibyte of pasted text. The sync runs on the UI thread as in the app; a 5 ms timer
// beside it measures the longest time the event loop could not run (the longest UI stall).

#include "app/core/app_logger.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/app_database.h"
#include "app/resources/domain/links/resource_links.h"
#include "app/resources/domain/store/resource_repository.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Each sync iteration builds a whole SyncStack: a fake service filled with generated resources, a
// database in a temporary directory, and the signed-in client and repository between them. sync()
// pulls the resources through that chain while a StallMeter on the same thread records its ticks,
// and reportSync turns the results into counters. The application object has to exist first,
// because timers need its event loop. The link benchmark uses none of this and calls the extractor
// directly on generated text.
constexpr int kResourceCount = 10000;

// QCoreApplication keeps a reference to argc and uses argv while it lives, so both are static. The
// object is never deleted and so outlives the stacks and timers.
QCoreApplication &resourcesBenchApp() {
  static int argc = 1;
  static char name[] = "resources_bench";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

// The longest gap between two ticks of a 5 ms timer while it runs, minus the 5 ms themselves.
class StallMeter {
 public:
  StallMeter() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      // The first tick only stores its time, since last_ is still -1. Ticks at 5, 10 and 250 ms
      // give gaps of 5 and 240 ms, so longest_ ends at 240 ms.
      if (last_ >= 0) longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  // A longest gap of 240 ms returns 235. With fewer than two ticks longest_ is still 0, and the
  // max turns the negative difference into 0.
  double longestStallMs() const { return std::max<qint64>(0, longest_ - 5'000'000) / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 longest_ = 0;
};

// Member order matters: dir comes before database, whose initializer needs its path, and secrets
// before sessions. Destruction runs in reverse, so the repository goes before the objects it was
// built from, and the directory goes last.
struct SyncStack {
  SyncStack() : database(ovra::testing::awaitTask(ovra::db::AppDatabase::open(dir.path()))) {
    ovra::AppLogger::configure(ovra::LogLevel::warning, {});
    service.start();
    // Tokens are issued before they are copied into the session, so the client signs in with the
    // ones the service holds.
    service.state().issueTokens();
    ovra::testing::awaitTask(sessions.saveTokens(service.state().accessToken, service.state().refreshToken));
    ovra::testing::awaitTask(sessions.setCurrentUserId(QStringLiteral("bench-user")));
    // The index makes each id and hash unique: 255 becomes 38 zeros followed by ff. Every tenth
    // resource has vaultFlag set, 1,000 in total.
    for (int i = 0; i < kResourceCount; ++i) {
      service.state().resources.push_back({{"id", QStringLiteral("srv-%1").arg(i).toStdString()},
                                           {"infoHash", QStringLiteral("%1").arg(i, 40, 16, QChar(u'0')).toStdString()},
                                           {"name", QStringLiteral("资源 %1").arg(i).toStdString()},
                                           {"totalSize", 1000 + i},
                                           {"fileCount", 3},
                                           {"status", "ready"},
                                           {"vaultFlag", i % 10 == 0},
                                           {"createdAt", "2026-01-01T00:00:00Z"},
                                           {"updatedAt", "2026-01-02T00:00:00Z"},
                                           {"trackers", {"udp://tracker.example:80"}}});
    }
    ovra::ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("bench");
    settings.httpLogging = false;
    client = ovra::ApiClient::create(
        settings, [this]() { return sessions.accessToken(); }, nullptr);
    api = std::make_unique<ovra::ResourcesApi>(*client);
    repository = std::make_unique<ovra::ResourceRepository>(
        database->resourcesDao(), database->localFilesDao(), *api, [this] { return sessions.currentUserId(); }, clock);
  }

  void sync() { ovra::testing::awaitTask(repository->syncFromRemote(QStringLiteral("bench-user"), true), 600000); }

  QTemporaryDir dir;
  ovra::testing::FakeService service;
  ovra::MemorySecureStore secrets;
  ovra::SessionStore sessions{secrets};
  ovra::testing::FakeClock clock;
  std::shared_ptr<ovra::db::AppDatabase> database;
  std::unique_ptr<ovra::ApiClient> client;
  std::unique_ptr<ovra::ResourcesApi> api;
  std::unique_ptr<ovra::ResourceRepository> repository;
};

void reportSync(benchmark::State &state, double seconds, double stallMs) {
  // 10,000 resources in 2 seconds give 5,000 merges per second.
  state.counters["merges_per_s"] = kResourceCount / seconds;
  state.counters["longest_ui_stall_ms"] = stallMs;
}

// range(0): 0 syncs into an empty store, 1 into a store that holds the same resources already.
void BM_SyncResources(benchmark::State &state) {
  resourcesBenchApp();
  for (auto _ : state) {
    state.PauseTiming();
    SyncStack stack;
    // This untimed first sync fills the store. The meter is created after it, so its stalls are
    // not counted.
    if (state.range(0) == 1) stack.sync();
    StallMeter meter;
    QElapsedTimer timer;
    state.ResumeTiming();
    timer.start();
    stack.sync();
    const double seconds = timer.nsecsElapsed() / 1e9;
    state.PauseTiming();
    reportSync(state, seconds, meter.longestStallMs());
    state.ResumeTiming();
  }
}
// Real time is used because the sync also waits for the service, which the thread's CPU time would
// miss.
BENCHMARK(BM_SyncResources)
    ->ArgName("full")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ExtractMagnetLinks(benchmark::State &state) {
  QString text;
  // size() counts UTF-16 units, not bytes, and the last line may run past the limit. Lines are
  // over 100 units long, so there are fewer than 11,000 links: the limit 20 is far below that
  // count and 100000 above it.
  for (int i = 0; text.size() < 1024 * 1024; ++i) {
    text += QStringLiteral("第%1集 magnet:?xt=urn:btih:%2&dn=Episode+%1&tr=udp%3A%2F%2Ft.example%3A80。\n")
                .arg(i)
                .arg(i, 40, 16, QChar(u'0'));
  }
  const qsizetype limit = state.range(0);
  for (auto _ : state) benchmark::DoNotOptimize(ovra::extractMagnetLinks(text, limit));
  // A QChar takes two bytes, so one pass over the text counts as about 2 MiB.
  state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_ExtractMagnetLinks)->Arg(20)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
