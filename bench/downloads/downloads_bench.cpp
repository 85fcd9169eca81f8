// The downloads core at scale on a real database file: 10,000 task rows (100 torrents x 100 files).
//   BM_ProgressEvent: one progress event of one torrent (100 files, every file's bytes moved on) through
//     the event rules; counters: rows written per event and the row-write rate the path sustains.
//   BM_SchedulerPass: one scheduler pass over the 10,000 rows (3 running, the rest waiting).
#include "app/core/net/api_client.h"
#include "app/downloads/domain/engine/task_engine_sync.h"
#include "app/downloads/domain/scheduler/download_scheduler.h"
#include "app/resources/domain/store/resource_task_resources.h"
#include "support/fake_service/await_task.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

// Torrents times files gives the 10,000 task rows; the seeding, the events and the counters all
// build on these two.
constexpr int kTorrents = 100;
constexpr int kFilesPerTorrent = 100;
constexpr qint64 kFileSize = qint64{1} << 30;

QCoreApplication &benchApp() {
  static int argc = 1;
  static char name[] = "downloads_bench";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

// Torrent number as 40 hexadecimal digits: 10 becomes 39 zeros and a. The same text is stored as
// engine_task_id and sent as the snapshot's taskId, which is what ties an event to its rows.
QString torrentHash(int t) { return QStringLiteral("%1").arg(t, 40, 16, QLatin1Char('0')); }

// Wires the downloads core over a seeded database. Members are destroyed in reverse order, so the
// service and repositories go before the API objects and the database, and the directory goes
// last.
struct Stack {
  QTemporaryDir dir;
  std::shared_ptr<ovra::db::AppDatabase> database;
  std::unique_ptr<ovra::ApiClient> client;
  std::unique_ptr<ovra::ResourcesApi> api;
  std::shared_ptr<ovra::ResourceRepository> repository;
  std::shared_ptr<ovra::TaskRepository> tasks;
  std::shared_ptr<ovra::TaskService> service;
  std::shared_ptr<ovra::TorrentEngine> engine;

  // A non-empty status is given to every row. An empty one asks for the scheduler's mix, with the
  // first three rows downloading and the others waiting.
  explicit Stack(const QString &status) {
    benchApp();
    database = ovra::testing::awaitTask(ovra::db::AppDatabase::open(dir.path()));
    auto seed = [status](ovra::db::Connection &c) {
      c.transaction([&](ovra::db::Connection &tx) {
        for (int t = 0; t < kTorrents; ++t) {
          for (int f = 0; f < kFilesPerTorrent; ++f) {
            // Running row number over all torrents: t = 2, f = 5 gives 205, hence task-205 with
            // resource file r2_5, times of 1205 and created_seq 205.
            const int n = t * kFilesPerTorrent + f;
            const QString taskStatus =
                status.isEmpty() ? (n < 3 ? QStringLiteral("downloading") : QStringLiteral("waiting")) : status;
            // The user id is written into the statement and has to match the one the user callback
            // below returns. The ten placeholders take their values in column order.
            tx.execute(
                QStringLiteral("INSERT INTO tasks (id, user_id, resource_file_id, resource_id, engine_task_id, "
                               "file_index, status, total_bytes, created_at, updated_at, created_seq) "
                               "VALUES (?, 'u1', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {QStringLiteral("task-%1").arg(n), QStringLiteral("r%1_%2").arg(t).arg(f), QStringLiteral("r%1").arg(t),
                 torrentHash(t), qint64(f), taskStatus, kFileSize, qint64(1000 + n), qint64(1000 + n), qint64(n)});
          }
        }
      });
    };
    ovra::testing::awaitTask(database->run(seed));
    const QString root = dir.filePath(QStringLiteral("root"));
    auto storage = std::make_shared<ovra::StorageService>([root] { return root; });
    storage->initialize();
    auto user = []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("u1")); };
    tasks = std::make_shared<ovra::TaskRepository>(database, user);
    // The bridge gets no messenger, so no engine answers behind it; the progress benchmark passes
    // its events straight to the service.
    engine = std::make_shared<ovra::TorrentEngine>(std::make_shared<ovra::TorrentBridge>(nullptr));
    ovra::TaskService::Collaborators c;
    c.tasks = tasks;
    c.localFiles = std::make_shared<ovra::LocalFileRepository>(database);
    ovra::ApiClientSettings apiSettings;
    apiSettings.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
    apiSettings.clientVersion = QStringLiteral("1.0.0");
    apiSettings.httpLogging = false;
    auto noToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    client = ovra::ApiClient::create(apiSettings, noToken, nullptr);
    api = std::make_unique<ovra::ResourcesApi>(*client);
    repository =
        std::make_shared<ovra::ResourceRepository>(database->resourcesDao(), database->localFilesDao(), *api, user);
    c.resources = std::make_shared<ovra::RepositoryTaskResources>(repository);
    c.engine = engine;
    c.storage = storage;
    service = std::make_shared<ovra::TaskService>(c);
  }
};

// Goes round the torrents in turn, one event per pass. Each event is awaited before the next, so
// the time includes its handling to the end and events do not pile up.
void BM_ProgressEvent(benchmark::State &state) {
  ovra::AppLogger::configure(ovra::LogLevel::error, {});
  Stack stack(QStringLiteral("downloading"));
  qint64 round = 0;
  qint64 events = 0;
  for (auto _ : state) {
    const int t = int(events % kTorrents);
    // The round rises each time the first torrent comes up again: with 200 passes, events 0 to 99
    // belong to round 1 and 100 to 199 to round 2.
    if (t == 0) ++round;
    ovra::TorrentEngineEvent event;
    event.type = ovra::TorrentEngineEventType::taskProgress;
    ovra::TorrentTaskSnapshot snapshot;
    snapshot.taskId = torrentHash(t);
    snapshot.status = ovra::TaskStatus::downloading;
    snapshot.speed = 1 << 20;
    for (int f = 0; f < kFilesPerTorrent; ++f) {
      // Bytes grow with the round, so each file differs from its last report: file 5 has 65,541
      // bytes in round 1 and 131,077 in round 2.
      snapshot.files.push_back(ovra::TorrentFileProgress{f, kFileSize, round * 65536 + f, true, false, {}});
    }
    event.taskId = snapshot.taskId;
    event.snapshot = snapshot;
    ovra::testing::awaitTask(stack.service->applyEngineEvent(event), 60000);
    ++events;
  }
  // Both counters are computed from the file count per event, not read back from the database. The
  // rate divides the total, 20,000 rows for 200 events, by the measured time.
  state.counters["rows_per_event"] = kFilesPerTorrent;
  state.counters["rows_written_per_s"] =
      benchmark::Counter(double(events) * kFilesPerTorrent, benchmark::Counter::kIsRate);
}
// Wall-clock time: the database works on its own thread, so CPU time of this one would hide it.
BENCHMARK(BM_ProgressEvent)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_SchedulerPass(benchmark::State &state) {
  ovra::AppLogger::configure(ovra::LogLevel::error, {});
  // Braces are needed here: with round brackets the line would declare a function instead of an
  // object. The empty status selects the mixed rows.
  Stack stack{QString()};
  QTemporaryDir settingsDir;
  auto repository = std::make_shared<ovra::SettingsRepository>(stack.database->localSettingsDao());
  auto settings = std::make_shared<ovra::SettingsService>(repository, [] { return ovra::RemoteConfig::bundled(); });
  ovra::DownloadScheduler::Collaborators c;
  c.tasks = stack.tasks;
  c.service = stack.service;
  c.settings = settings;
  c.membership = std::make_shared<ovra::MembershipService>();
  c.deviceState = std::make_shared<ovra::UnsupportedDeviceStateService>();
  c.engine = stack.engine;
  auto scheduler = std::make_shared<ovra::DownloadScheduler>(c);
  // All passes share one scheduler and one database, so a later pass starts from whatever the
  // earlier ones left. Awaiting each tick keeps them from overlapping.
  for (auto _ : state) ovra::testing::awaitTask(scheduler->tick(), 60000);
  state.counters["rows"] = kTorrents * kFilesPerTorrent;
  // Runs after the timed loop and while the stack's database and services are still alive.
  scheduler->dispose();
}
BENCHMARK(BM_SchedulerPass)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
