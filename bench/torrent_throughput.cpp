// Downloads one torrent from a loopback seeder in several ways, side by side, and prints where the time goes:
//   engine  - through the torrent channels, exactly as the app drives it (addTask, events), once with the
//             default outgoing encryption ("forced") and once with "enabled"; production peer settings
//             (the library's own reconnect time, one connection per address);
//   bare    - a bare pair of library sessions tuned for speed (what the library reaches here), and the same
//             pair with the leecher on the library's default settings (the engine's settings are the
//             defaults plus what its Parts set, never a tuned preset);
//   qbt     - qbittorrent-nox from Debian, driven over its local web API.
// For each: end to end (add to completion), add to the first payload byte leaving the seeder, and the data
// phase (first payload byte to completion). Sizes: OVRA_BENCH_SIZES in MiB, comma-separated (256,1024).
// OVRA_BENCH_VERBOSE=1 prints the engine's log and every event with its time since the add.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "embedding/binary_messenger.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "host/torrent/torrent_channel_host.h"
#include "host/torrent/ui_task_message.h"
#include "support/swarm/loopback_swarm.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int64_t kMiB = 1024 * 1024;
constexpr int kRunLimitMs = 600000;

double secondsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
double secondsSince(Clock::time_point t0) { return secondsBetween(t0, Clock::now()); }

bool pump(const std::function<bool()> &done, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// CPU seconds (user + system) from a /proc stat line: fields 14 and 15, counted after the name's ")".
double cpuOfStatLine(const std::string &line) {
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuOfStatFile(const fs::path &stat) {
  std::ifstream in(stat);
  std::string line;
  std::getline(in, line);
  return cpuOfStatLine(line);
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Splits this process's CPU time between the seeder and the client under test. The seeder's threads are
// the ones alive once it has served its warm-up download (the main thread aside, which drives the client);
// everything else the process spends during a run is the client's. A disk thread the seeder's library
// starts later counts for the client: a small overstatement, the same for every in-process client.
class CpuSplit {
 public:
  void noteSeederThreads() {
    seederThreads_.clear();
    const int self = static_cast<int>(getpid());
    for (const auto &entry : fs::directory_iterator("/proc/self/task")) {
      const int tid = std::stoi(entry.path().filename().string());
      if (tid != self) seederThreads_.insert(tid);
    }
  }
  void begin() {
    process_ = processCpuSeconds();
    seeder_ = seederSeconds();
  }
  // Seconds since begin(): {client, seeder}.
  std::pair<double, double> end() const {
    const double seeder = seederSeconds() - seeder_;
    return {processCpuSeconds() - process_ - seeder, seeder};
  }

 private:
  double seederSeconds() const {
    double sum = 0;
    for (int tid : seederThreads_) {
      std::error_code ec;
      const fs::path stat = fs::path("/proc/self/task") / std::to_string(tid) / "stat";
      if (fs::exists(stat, ec)) sum += cpuOfStatFile(stat);
    }
    return sum;
  }
  std::set<int> seederThreads_;
  double process_ = 0;
  double seeder_ = 0;
};

CpuSplit &cpuSplit() {
  static CpuSplit split;
  return split;
}

// Notes, on a thread of its own, when the seeder sends the first payload byte after start(): the moment a
// client's data phase begins, seen the same way for every client.
class FirstByteWatch {
 public:
  explicit FirstByteWatch(const ovra::swarm::LoopbackSeeder &seeder) : seeder_(seeder) {}
  ~FirstByteWatch() { stop(); }
  void start() {
    stop();
    // The last client's final requests may still be on their way out: start from a quiet seeder.
    int64_t baseline = seeder_.uploadedPayload();
    const auto limit = Clock::now() + std::chrono::seconds(5);
    for (auto quietSince = Clock::now();
         Clock::now() - quietSince < std::chrono::milliseconds(300) && Clock::now() < limit;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const int64_t now = seeder_.uploadedPayload();
      if (now != baseline) {
        baseline = now;
        quietSince = Clock::now();
      }
    }
    seen_ = false;
    running_ = true;
    thread_ = std::thread([this, baseline] {
      while (running_) {
        if (seeder_.uploadedPayload() > baseline) {
          at_ = Clock::now();
          seen_ = true;
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::optional<Clock::time_point> firstByte() const {
    if (!seen_) return std::nullopt;
    return at_;
  }

 private:
  const ovra::swarm::LoopbackSeeder &seeder_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> seen_{false};
  Clock::time_point at_;
};

// Seconds from the add: -1 when not reached.
struct Run {
  double total = -1;
  double firstByte = -1;
  double metadata = -1;     // engine: metadata_received; bare pair: the library has metadata
  double folderReady = -1;  // engine: "下载目录已就绪"
  double clientCpu = -1;    // CPU seconds from the add to completion: the client (qbittorrent-nox: its process)
  double seederCpu = -1;    // and the seeder's threads over the same stretch
  bool ok() const { return total > 0; }
  double dataPhase() const { return ok() && firstByte >= 0 ? total - firstByte : -1; }
};

void noteFirstByte(Run &run, const FirstByteWatch &watch, Clock::time_point t0) {
  if (auto at = watch.firstByte()) run.firstByte = secondsBetween(t0, *at);
}

class DrainWindow : public QObject {
 public:
  ovra::TorrentChannelHost *host = nullptr;
  bool event(QEvent *e) override {
    if (e->type() == static_cast<QEvent::Type>(ovra::kUiTaskMessage)) {
      if (host) host->drainUiTasks();
      return true;
    }
    return QObject::event(e);
  }
};

// outgoingEncryption: empty keeps the engine's default ("forced", what the app sends unless its
// configuration says otherwise); "enabled" is sent through setPeerDiscovery before the add.
Run runEngine(const ovra::swarm::LoopbackSeeder &seeder, FirstByteWatch &watch, const fs::path &work,
              const std::string &outgoingEncryption, const std::string &label) {
  Run run;
  ovra::BinaryMessengerPair pair;
  DrainWindow window;
  ovra::EngineOptions o;
  o.listenInterfaces = {"127.0.0.1:0"};
  o.enableDht = o.enableLsd = o.enableUpnp = o.enableNatpmp = o.enableUtp = false;
  o.useBuiltInTrackers = false;
  o.metadataDirectory = (work / (label + "-metadata")).string();
  const bool verbose = std::getenv("OVRA_BENCH_VERBOSE") != nullptr;
  auto t0 = std::make_shared<Clock::time_point>(Clock::now());
  o.log = [verbose, t0](const std::string &line) {
    if (verbose) std::fprintf(stderr, "%8.3f log   %s\n", secondsSince(*t0), line.c_str());
  };
  auto host = ovra::TorrentChannelHost::create(pair.hostSide(), &window, o);
  window.host = host.get();
  host->registerChannels();

  const auto *codec = &ovra::StandardMethodCodec::instance();
  ovra::MethodChannel app(pair.appSide(), "com.tmlq.ovra/torrent", codec);
  ovra::EventChannel events(pair.appSide(), "com.tmlq.ovra/torrent_events", codec);
  std::optional<Clock::time_point> metadataAt, readyAt, completedAt;
  auto sub = events.receiveBroadcastStream(ovra::EncodableValue(), [&](const ovra::EncodableValue &ev) {
    const auto &map = ev.get<ovra::EncodableMap>();
    const auto &type = map.at("type").get<std::string>();
    const auto &message = map.at("message");
    const std::string text = message.is<std::string>() ? message.get<std::string>() : std::string();
    if (verbose && type != "task_progress") {
      std::fprintf(stderr, "%8.3f event %s %s\n", secondsSince(*t0), type.c_str(), text.c_str());
    }
    if (type == "metadata_received" && !metadataAt) metadataAt = Clock::now();
    if (type == "task_completed" && !completedAt) completedAt = Clock::now();
    if (!readyAt && text == "下载目录已就绪") readyAt = Clock::now();
  });
  pump([] { return false; }, 50);

  auto invoke = [&](const std::string &method, ovra::EncodableMap args) {
    bool answered = false;
    app.invokeMethod(method, std::move(args),
                     std::make_unique<ovra::MethodResultFunctions>(
                         [&](const ovra::EncodableValue &) { answered = true; },
                         [&, method](const std::string &c, const std::string &m, const ovra::EncodableValue &) {
                           std::fprintf(stderr, "%s: %s %s\n", method.c_str(), c.c_str(), m.c_str());
                           answered = true;
                         },
                         [&] { answered = true; }));
    return answered;
  };
  // The session starts with the first call; start it before the clock does, as the app has long done.
  bool started = false;
  app.invokeMethod("getEngineStatus", ovra::EncodableMap{},
                   std::make_unique<ovra::MethodResultFunctions>([&](const ovra::EncodableValue &) { started = true; },
                                                                 nullptr, nullptr));
  pump([&] { return started; }, 10000);
  if (!outgoingEncryption.empty()) {
    invoke("setPeerDiscovery", ovra::EncodableMap{{"outgoingEncryption", outgoingEncryption}});
    pump([] { return false; }, 100);
  }

  watch.start();
  cpuSplit().begin();
  *t0 = Clock::now();
  invoke("addTask", ovra::EncodableMap{{"magnet", seeder.magnet()}, {"downloadPath", (work / label).string()}});
  if (pump([&] { return completedAt.has_value(); }, kRunLimitMs)) run.total = secondsBetween(*t0, *completedAt);
  std::tie(run.clientCpu, run.seederCpu) = cpuSplit().end();
  watch.stop();
  noteFirstByte(run, watch, *t0);
  if (metadataAt) run.metadata = secondsBetween(*t0, *metadataAt);
  if (readyAt) run.folderReady = secondsBetween(*t0, *readyAt);
  sub.reset();
  host->shutdown();
  return run;
}

Run runBarePair(const ovra::swarm::LoopbackSeeder &seeder, FirstByteWatch &watch, const fs::path &work,
                bool tunedLeecher = true) {
  Run run;
  ovra::swarm::LoopbackLeecher leecher(tunedLeecher);
  watch.start();
  cpuSplit().begin();
  const auto t0 = Clock::now();
  double metadata = 0;
  if (leecher.download(seeder.magnet(), work / "bare", kRunLimitMs, &metadata)) run.total = secondsSince(t0);
  std::tie(run.clientCpu, run.seederCpu) = cpuSplit().end();
  watch.stop();
  noteFirstByte(run, watch, t0);
  run.metadata = metadata;
  return run;
}

// qbittorrent-nox with a throw-away profile: TCP only, no DHT/LSD/UPnP, web API on loopback without login.
Run runQbittorrent(const ovra::swarm::LoopbackSeeder &seeder, FirstByteWatch &watch, const fs::path &work) {
  Run run;
  const QString exe = QStandardPaths::findExecutable("qbittorrent-nox");
  if (exe.isEmpty()) {
    std::fprintf(stderr, "qbittorrent-nox not installed (bench/run_torrent_bench.sh installs it)\n");
    return run;
  }
  const int webPort = ovra::swarm::freshLoopbackPort();
  const int btPort = ovra::swarm::freshLoopbackPort();
  const fs::path profile = work / "qbt-profile";
  fs::remove_all(profile);
  fs::create_directories(profile / "qBittorrent" / "config");
  std::ofstream(profile / "qBittorrent" / "config" / "qBittorrent.conf")
      << "[LegalNotice]\nAccepted=true\n"
      << "[BitTorrent]\nSession\\DHTEnabled=false\nSession\\LSDEnabled=false\nSession\\PeXEnabled=false\n"
      << "Session\\Port=" << btPort << "\nSession\\BTProtocol=TCP\nSession\\QueueingSystemEnabled=false\n"
      << "Session\\Interface=lo\nSession\\InterfaceAddress=127.0.0.1\n"
      << "[Preferences]\nConnection\\UPnP=false\nGeneral\\Locale=en\n"
      << "WebUI\\Port=" << webPort << "\nWebUI\\Address=127.0.0.1\nWebUI\\LocalHostAuth=false\n"
      << "WebUI\\HostHeaderValidation=false\nWebUI\\CSRFProtection=false\n";

  QProcess proc;
  proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  proc.start(exe, {QString("--profile=%1").arg(QString::fromStdString(profile.string()))});
  if (!proc.waitForStarted(10000)) return run;

  QNetworkAccessManager net;
  const QString base = QString("http://127.0.0.1:%1/api/v2/").arg(webPort);
  // A busy machine can keep a reply waiting for seconds; a late one is not a failure.
  auto request = [&](const QString &path, const QByteArray *post) -> std::optional<QByteArray> {
    QNetworkRequest req(QUrl(base + path));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply *reply = post ? net.post(req, *post) : net.get(req);
    bool finished = false;
    QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });
    pump([&] { return finished; }, 30000);
    std::optional<QByteArray> out;
    if (finished && reply->error() == QNetworkReply::NoError) out = reply->readAll();
    reply->deleteLater();
    return out;
  };
  if (pump([&] { return request("app/version", nullptr).has_value(); }, 20000)) {
    QUrlQuery form;
    form.addQueryItem("urls", QString::fromStdString(seeder.magnet()));
    form.addQueryItem("savepath", QString::fromStdString((work / "qbt").string()));
    const QByteArray body = form.toString(QUrl::FullyEncoded).toUtf8();
    const fs::path childStat = fs::path("/proc") / std::to_string(proc.processId()) / "stat";
    watch.start();
    cpuSplit().begin();
    const double childCpuAtAdd = cpuOfStatFile(childStat);
    const auto t0 = Clock::now();
    if (!request("torrents/add", &body)) std::fprintf(stderr, "qbittorrent-nox: no answer to the add\n");
    // The profile holds this one torrent (a hybrid one is listed under its v2 hash, so no filter).
    const bool done = pump(
        [&] {
          const auto info = request("torrents/info", nullptr);
          if (!info) return false;
          const auto list = QJsonDocument::fromJson(*info).array();
          return !list.isEmpty() && list.first().toObject().value("progress").toDouble() >= 1.0;
        },
        kRunLimitMs);
    if (done) run.total = secondsSince(t0);
    run.seederCpu = cpuSplit().end().second;
    run.clientCpu = cpuOfStatFile(childStat) - childCpuAtAdd;
    watch.stop();
    noteFirstByte(run, watch, t0);
  }
  proc.terminate();
  if (!proc.waitForFinished(10000)) proc.kill();
  return run;
}

long peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

std::string cell(double seconds) {
  if (seconds < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

void printRow(const char *name, const Run &r, int64_t bytes) {
  auto mibps = [bytes](double s) { return s > 0 ? static_cast<double>(bytes) / kMiB / s : 0.0; };
  const double gib = static_cast<double>(bytes) / (1024.0 * kMiB);
  auto perGib = [gib](double cpu) { return cpu >= 0 ? cpu / gib : -1.0; };
  std::printf("%-30s %8.2f %8.1f %10.3f %9.3f %9.3f %8.1f %8.2f %8.2f%s\n", name, r.total, mibps(r.total), r.metadata,
              r.firstByte, r.dataPhase(), mibps(r.dataPhase()), perGib(r.clientCpu), perGib(r.seederCpu),
              r.ok() ? "" : "  (did not complete)");
}

void printRatio(const char *what, double ratio, const char *goal) {
  if (ratio > 0) std::printf("  %-44s %5.2f   %s\n", what, ratio, goal);
}

// Throughput ratio of a over b (time b / time a), or -1.
double speedRatio(double secondsA, double secondsB) { return secondsA > 0 && secondsB > 0 ? secondsB / secondsA : -1; }

void benchSize(const fs::path &work, int64_t mib) {
  const int64_t total = mib * kMiB;
  const int64_t part = total / 4;
  std::printf("\n== %lld MiB torrent (4 files, 1 MiB pieces), load average %s ==\n", static_cast<long long>(mib),
              loadAverage().c_str());
  const fs::path dir = work / (std::to_string(mib) + "MiB");
  ovra::swarm::LoopbackSeeder::Options so;
  so.pieceSize = static_cast<int>(kMiB);
  so.highPerformance = true;
  // Like most peers on the internet, the seeder only answers: a client that lets it go must come back.
  so.dialsPeers = false;
  ovra::swarm::LoopbackSeeder seeder(
      dir / "swarm", "Bench", {{"part1.bin", part}, {"part2.bin", part}, {"part3.bin", part}, {"part4.bin", part}}, so);
  FirstByteWatch watch(seeder);
  auto clean = [&](const std::string &name) {
    std::error_code ec;
    fs::remove_all(dir / name, ec);
  };
  // The last client's files are still being written back while the next one starts: that writeback would
  // land on whichever client runs next (the first engine run above all, right after the warm-up). Each
  // client starts on a settled disk.
  auto settle = [&dir] {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
  };

  // The seeder checks each piece's hash the first time it sends it: one unreported download first, so
  // no client pays for that and the files sit in the page cache for all of them alike.
  runBarePair(seeder, watch, dir);
  clean("bare");
  settle();
  cpuSplit().noteSeederThreads();

  // OVRA_BENCH_CLIENTS picks the clients and their order; a client named twice runs twice and the later
  // run is reported. The first engine run in this process is slower than the next ones whichever setting
  // it has, so by default each setting runs twice and its second run counts.
  std::stringstream picked(std::getenv("OVRA_BENCH_CLIENTS") ? std::getenv("OVRA_BENCH_CLIENTS")
                                                             : "forced,enabled,bare,defaults,qbt,enabled,forced");
  Run forced, enabled, bare, bareDefaults, qbt;
  for (std::string name; std::getline(picked, name, ',');) {
    if (name == "forced")
      forced = runEngine(seeder, watch, dir, {}, "engine");
    else if (name == "enabled")
      enabled = runEngine(seeder, watch, dir, "enabled", "engine-enabled");
    else if (name == "bare")
      bare = runBarePair(seeder, watch, dir);
    else if (name == "defaults")
      bareDefaults = runBarePair(seeder, watch, dir, false);
    else if (name == "qbt")
      qbt = runQbittorrent(seeder, watch, dir);
    else
      std::fprintf(stderr, "unknown client %s\n", name.c_str());
    const Run &last = name == "forced"     ? forced
                      : name == "enabled"  ? enabled
                      : name == "bare"     ? bare
                      : name == "defaults" ? bareDefaults
                                           : qbt;
    std::printf("  ran %-9s data %s s, client cpu %s s, load %s\n", name.c_str(), cell(last.dataPhase()).c_str(),
                cell(last.clientCpu).c_str(), loadAverage().c_str());
    for (const char *folder : {"engine", "engine-enabled", "bare", "qbt"}) clean(folder);
    settle();
  }

  std::printf("%-30s %8s %8s %10s %9s %9s %8s %8s %8s\n", "seconds from the add", "end2end", "MiB/s", "metadata",
              "1st byte", "data", "MiB/s", "cpu s/GiB", "seeder");
  printRow("engine, encryption \"forced\"", forced, total);
  printRow("engine, encryption \"enabled\"", enabled, total);
  printRow("bare library pair (tuned)", bare, total);
  printRow("bare pair, leecher on defaults", bareDefaults, total);
  printRow("qbittorrent-nox", qbt, total);
  std::printf("ratios (throughput, higher is faster):\n");
  printRatio("data phase, engine forced / bare", speedRatio(forced.dataPhase(), bare.dataPhase()), "goal >= 0.90");
  printRatio("data phase, engine enabled / bare", speedRatio(enabled.dataPhase(), bare.dataPhase()), "goal >= 0.90");
  printRatio("data phase, engine forced / bare on defaults", speedRatio(forced.dataPhase(), bareDefaults.dataPhase()),
             "(what the settings cost)");
  printRatio("end to end, engine forced / bare", speedRatio(forced.total, bare.total), "goal >= 0.85 on 1 GiB");
  printRatio("end to end, engine enabled / bare", speedRatio(enabled.total, bare.total), "goal >= 0.85 on 1 GiB");
  printRatio("end to end, engine forced / qbittorrent-nox", speedRatio(forced.total, qbt.total),
             "goal >= 2.5 on 1 GiB");
  printRatio("end to end, engine enabled / qbittorrent-nox", speedRatio(enabled.total, qbt.total),
             "goal >= 2.5 on 1 GiB");
  printRatio("end to end, engine forced / enabled", speedRatio(forced.total, enabled.total), "goal >= 0.90");
  printRatio("add to first byte, bare / engine forced", speedRatio(bare.firstByte, forced.firstByte),
             "(1.00 = no delay)");
  auto cpuRatio = [](const Run &a, const Run &b) {
    return a.clientCpu > 0 && b.clientCpu > 0 ? a.clientCpu / b.clientCpu : -1;
  };
  std::printf("client CPU per GiB (lower is leaner):\n");
  printRatio("cpu, engine forced / bare", cpuRatio(forced, bare), "goal <= 1.10");
  printRatio("cpu, engine enabled / bare", cpuRatio(enabled, bare), "goal <= 1.10");
  printRatio("cpu, engine forced / enabled", cpuRatio(forced, enabled), "goal <= 1.10");
  std::printf("engine forced: metadata %s s, folder ready %s s, first byte %s s\n", cell(forced.metadata).c_str(),
              cell(forced.folderReady).c_str(), cell(forced.firstByte).c_str());
  std::printf("load average after: %s; peak memory so far %ld MiB (the seeder runs in this process)\n",
              loadAverage().c_str(), peakRssMiB());
}

}  // namespace

int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QCoreApplication qapp(argc, argv);
  QTemporaryDir tmp;
  const fs::path work = tmp.path().toStdString();
  std::vector<int64_t> sizes;
  std::stringstream list(std::getenv("OVRA_BENCH_SIZES") ? std::getenv("OVRA_BENCH_SIZES") : "256,1024");
  for (std::string item; std::getline(list, item, ',');) {
    if (!item.empty()) sizes.push_back(std::stoll(item));
  }
  std::printf("torrent throughput over loopback; %u hardware threads\n", std::thread::hardware_concurrency());
  for (int64_t mib : sizes) benchSize(work, mib);
  return 0;
}
