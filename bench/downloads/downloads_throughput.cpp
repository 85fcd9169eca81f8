// 256 MiB from a loopback seeder, downloaded three ways on a fresh engine session each time:
//   tcp-only - the engine's channel API alone on a TCP-only session (the engine's loopback settings);
//   channel  - the same with uTP switched on, as the app's scheduler does without a per-torrent limit:
//              addTask with the file selected, done at "task_completed";
//   app      - through the whole downloads core: a waiting task row on a real database, the scheduler
//              starts it (per-torrent limit 0), the event sync writes its progress, done when the row is
//              completed and its local file registered.
// Every clock starts at the first call that names the torrent. Prints each run's seconds and MiB/s and
// the throughput ratios app / channel and app / tcp-only. The seeder speaks TCP only and leaves uTP
// unanswered, so a session with uTP on reaches it only after the library's uTP connect timeout (3 s).
// OVRA_BENCH_MIB sets the size (256), OVRA_BENCH_RUNS the runs of each (3), OVRA_BENCH_VERBOSE=1 prints
// the engine's and the app's log.
#include "app/core/net/api_client.h"
#include "app/downloads/domain/engine/task_engine_sync.h"
#include "app/downloads/domain/scheduler/download_scheduler.h"
#include "app/resources/domain/store/resource_task_resources.h"
#include "embedding/binary_messenger.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "host/torrent/torrent_channel_host.h"
#include "host/torrent/ui_task_message.h"
#include "support/fake_service/await_task.h"
#include "support/swarm/loopback_swarm.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
constexpr qint64 kMiB = 1024 * 1024;
constexpr int kRunLimitMs = 600000;

double secondsSince(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

bool pump(const std::function<bool()> &done, int timeoutMs) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (SteadyClock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QString loadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The app's log beside the engine's, for OVRA_BENCH_VERBOSE: where the time of a run goes.
class BenchLogSink final : public ovra::LogSink {
 public:
  void write(const ovra::LogRecord &r) override {
    std::fprintf(stderr, "[app] %s: %s %s\n", qPrintable(r.tag), qPrintable(r.message), r.data.dump().c_str());
  }
};

// The engine behind its channel host on the UI thread's task queue, as the host program runs it.
class EngineHost : public QObject {
 public:
  explicit EngineHost(const fs::path &metadata) {
    ovra::EngineOptions o;
    o.listenInterfaces = {"127.0.0.1:0"};
    o.enableDht = o.enableLsd = o.enableUpnp = o.enableNatpmp = o.enableUtp = false;
    o.useBuiltInTrackers = false;
    o.metadataDirectory = metadata.string();
    const bool verbose = qEnvironmentVariableIsSet("OVRA_BENCH_VERBOSE");
    o.log = [verbose](const std::string &line) {
      if (verbose) std::fprintf(stderr, "[engine] %s\n", line.c_str());
    };
    host_ = ovra::TorrentChannelHost::create(pair_.hostSide(), this, o);
    host_->registerChannels();
  }
  ~EngineHost() override { host_->shutdown(); }
  ovra::BinaryMessenger *appSide() { return pair_.appSide(); }
  bool event(QEvent *e) override {
    if (e->type() == static_cast<QEvent::Type>(ovra::kUiTaskMessage)) {
      host_->drainUiTasks();
      return true;
    }
    return QObject::event(e);
  }

 private:
  ovra::BinaryMessengerPair pair_;
  std::unique_ptr<ovra::TorrentChannelHost> host_;
};

std::optional<double> runChannel(const ovra::swarm::LoopbackSeeder &seeder, const fs::path &dir, bool utp) {
  EngineHost engine(dir / "metadata");
  const auto *codec = &ovra::StandardMethodCodec::instance();
  ovra::MethodChannel channel(engine.appSide(), "com.tmlq.ovra/torrent", codec);
  ovra::EventChannel events(engine.appSide(), "com.tmlq.ovra/torrent_events", codec);
  bool completed = false;
  auto subscription = events.receiveBroadcastStream(ovra::EncodableValue(), [&](const ovra::EncodableValue &ev) {
    const auto &map = ev.get<ovra::EncodableMap>();
    if (map.at("type").get<std::string>() == "task_completed") completed = true;
  });
  bool answered = false;
  auto call = [&](const std::string &method, ovra::EncodableMap args) {
    answered = false;
    channel.invokeMethod(
        method, std::move(args),
        std::make_unique<ovra::MethodResultFunctions>(
            [&](const ovra::EncodableValue &) { answered = true; },
            [&, method](const std::string &code, const std::string &message, const ovra::EncodableValue &) {
              std::fprintf(stderr, "%s: %s %s\n", method.c_str(), code.c_str(), message.c_str());
              answered = true;
            },
            [&] { answered = true; }));
  };
  // The session starts with the first call, as the app's start-up has long made it by the first download.
  call("getEngineStatus", {});
  pump([&] { return answered; }, 10000);
  // The app's scheduler switches uTP on for downloads without a per-torrent limit; the like-for-like
  // channel run does the same, as the session's transport decides how fast the first peer is reached.
  if (utp) {
    call("setPeerTransportUtp", ovra::EncodableMap{{"utpEnabled", true}});
    pump([&] { return answered; }, 10000);
  }
  const auto t0 = SteadyClock::now();
  call("addTask", ovra::EncodableMap{{"magnet", seeder.magnet()},
                                     {"downloadPath", (dir / "data").string()},
                                     {"selectedFileIndexes", ovra::EncodableList{ovra::EncodableValue(0)}}});
  if (!pump([&] { return completed; }, kRunLimitMs)) return std::nullopt;
  return secondsSince(t0);
}

std::optional<double> runApp(const ovra::swarm::LoopbackSeeder &seeder, const fs::path &dir) {
  using namespace ovra;
  EngineHost engineHost(dir / "metadata");
  QDir().mkpath(QString::fromStdString((dir / "db").string()));
  std::shared_ptr<db::AppDatabase> database =
      testing::awaitTask(db::AppDatabase::open(QString::fromStdString((dir / "db").string())));
  const QString hash = QString::fromStdString(seeder.infoHash());
  const QString magnet = QString::fromStdString(seeder.magnet());
  const QString path = QString::fromStdString(seeder.torrentPath(0));
  const qint64 size = seeder.files().front().size;
  auto seed = [hash, magnet, path, size](db::Connection &c) {
    c.execute(QStringLiteral(
                  "INSERT INTO resources (id, user_id, info_hash, magnet, name, total_size, file_count, status, "
                  "vault_flag, created_at, updated_at) VALUES ('res', 'u1', ?, ?, 'Bench', ?, 1, 'ready', 0, 1, 1)"),
              {hash, magnet, size});
    c.execute(QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, name, size, created_at, "
                             "updated_at) VALUES ('res_0', 'res', 0, ?, ?, ?, 1, 1)"),
              {path, path.section(QLatin1Char('/'), -1), size});
    c.execute(
        QStringLiteral("INSERT INTO tasks (id, user_id, resource_file_id, resource_id, engine_task_id, file_index, "
                       "status, total_bytes, created_at, updated_at, created_seq) "
                       "VALUES ('task', 'u1', 'res_0', 'res', ?, 0, 'waiting', ?, 1, 1, 0)"),
        {hash, size});
  };
  testing::awaitTask(database->run(seed));

  auto user = []() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(QStringLiteral("u1")); };
  ApiClientSettings apiSettings;
  apiSettings.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/api/v1");
  apiSettings.clientVersion = QStringLiteral("1.0.0");
  apiSettings.httpLogging = false;
  auto noToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  std::unique_ptr<ApiClient> client = ApiClient::create(apiSettings, noToken, nullptr);
  ResourcesApi api(*client);
  auto repository =
      std::make_shared<ResourceRepository>(database->resourcesDao(), database->localFilesDao(), api, user);

  const QString root = QString::fromStdString((dir / "root").string());
  auto storage = std::make_shared<StorageService>([root] { return root; });
  storage->initialize();
  auto tasks = std::make_shared<TaskRepository>(database, user);
  auto localFiles = std::make_shared<LocalFileRepository>(database);
  auto engine = std::make_shared<TorrentEngine>(std::make_shared<TorrentBridge>(engineHost.appSide()));
  TaskService::Collaborators c;
  c.tasks = tasks;
  c.localFiles = localFiles;
  c.resources = std::make_shared<RepositoryTaskResources>(repository);
  c.engine = engine;
  c.storage = storage;
  auto service = std::make_shared<TaskService>(c);
  auto sync = std::make_shared<TaskEngineSync>(service, engine, std::make_shared<SwarmStatusBoard>());
  sync->start();
  auto config = RemoteConfig::fromResponse(nlohmann::json{{"values", {{"download.limit.perTorrent", 0}}}});
  auto settings = std::make_shared<SettingsService>(std::make_shared<SettingsRepository>(database->localSettingsDao()),
                                                    [config] { return config; });
  testing::awaitTask(settings->restore());
  DownloadScheduler::Collaborators s;
  s.tasks = tasks;
  s.service = service;
  s.settings = settings;
  s.membership = std::make_shared<MembershipService>();
  s.deviceState = std::make_shared<UnsupportedDeviceStateService>();
  s.engine = engine;
  auto scheduler = std::make_shared<DownloadScheduler>(s);
  // The session starts with the first call, as in the channel run.
  (void)testing::awaitTask(engine->getEngineStatus(), 10000);

  const auto t0 = SteadyClock::now();
  testing::awaitTask(scheduler->start(), 30000);
  auto done = [&] {
    auto row = testing::awaitTask(database->tasksDao().findById(QStringLiteral("task")));
    if (!row || row->status != QStringLiteral("completed")) return false;
    auto local = testing::awaitTask(localFiles->findByResourceFile(QStringLiteral("res_0")));
    return local.isSuccess() && local.value() && local.value()->exists;
  };
  std::optional<double> seconds;
  // Polled every 100 ms: the row and the local file are written on the database's worker.
  const bool finished = pump(
      [&] {
        pump([] { return false; }, 100);
        return done();
      },
      kRunLimitMs);
  if (finished) seconds = secondsSince(t0);
  scheduler->dispose();
  pump([&] { return !scheduler->isPassRunning() && sync->isIdle(); }, 10000);
  sync->dispose();
  return seconds;
}

void printRun(const char *name, int run, std::optional<double> seconds, qint64 bytes) {
  if (!seconds) {
    std::printf("%-8s run %d: did not finish\n", name, run);
    return;
  }
  std::printf("%-8s run %d: %7.2f s  %8.1f MiB/s\n", name, run, *seconds, double(bytes) / kMiB / *seconds);
}

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QCoreApplication qapp(argc, argv);
  if (qEnvironmentVariableIsSet("OVRA_BENCH_VERBOSE")) {
    ovra::DeveloperLogSink::setOutput([](const ovra::DeveloperLogSink::Entry &) {});
    ovra::AppLogger::configure(ovra::LogLevel::debug, {std::make_shared<BenchLogSink>()});
  } else {
    ovra::AppLogger::configure(ovra::LogLevel::error, {});
  }
  const qint64 mib =
      qEnvironmentVariableIsSet("OVRA_BENCH_MIB") ? qEnvironmentVariable("OVRA_BENCH_MIB").toLongLong() : 256;
  const int runs = qEnvironmentVariableIsSet("OVRA_BENCH_RUNS") ? qEnvironmentVariable("OVRA_BENCH_RUNS").toInt() : 3;
  QTemporaryDir tmp;
  const fs::path work = tmp.path().toStdString();
  ovra::swarm::LoopbackSeeder::Options so;
  so.pieceSize = int(kMiB);
  so.highPerformance = true;
  so.v1Only = true;
  ovra::swarm::LoopbackSeeder seeder(work / "swarm", "Bench", {{"payload.bin", mib * kMiB}}, so);
  std::printf("%lld MiB from a loopback seeder (1 MiB pieces); load average %s\n", static_cast<long long>(mib),
              qPrintable(loadAverage()));

  // The seeder hashes each piece the first time it sends it: one unreported download first.
  (void)runChannel(seeder, work / "warm-up", false);
  fs::remove_all(work / "warm-up");

  double tcpSum = 0;
  double channelSum = 0;
  double appSum = 0;
  int tcpDone = 0;
  int channelDone = 0;
  int appDone = 0;
  auto add = [](std::optional<double> seconds, double &sum, int &done) {
    if (!seconds) return;
    sum += *seconds;
    ++done;
  };
  for (int run = 1; run <= runs; ++run) {
    const fs::path tcpDir = work / ("tcp-" + std::to_string(run));
    const std::optional<double> tcp = runChannel(seeder, tcpDir, false);
    fs::remove_all(tcpDir);
    printRun("tcp-only", run, tcp, mib * kMiB);
    const fs::path channelDir = work / ("channel-" + std::to_string(run));
    const std::optional<double> channel = runChannel(seeder, channelDir, true);
    fs::remove_all(channelDir);
    printRun("channel", run, channel, mib * kMiB);
    const fs::path appDir = work / ("app-" + std::to_string(run));
    const std::optional<double> app = runApp(seeder, appDir);
    fs::remove_all(appDir);
    printRun("app", run, app, mib * kMiB);
    add(tcp, tcpSum, tcpDone);
    add(channel, channelSum, channelDone);
    add(app, appSum, appDone);
  }
  if (channelDone > 0 && appDone > 0) {
    const double channelMean = channelSum / channelDone;
    const double appMean = appSum / appDone;
    std::printf("mean: channel %.2f s, app %.2f s; throughput ratio app / channel %.2f\n", channelMean, appMean,
                channelMean / appMean);
  }
  if (tcpDone > 0 && appDone > 0) {
    const double tcpMean = tcpSum / tcpDone;
    std::printf("mean: channel on TCP alone %.2f s; throughput ratio app / TCP-only channel %.2f\n", tcpMean,
                tcpMean / (appSum / appDone));
  }
  std::printf("load average after: %s\n", qPrintable(loadAverage()));
  return 0;
}
