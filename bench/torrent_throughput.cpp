// Downloads one 256 MiB torrent from a loopback seeder three ways and prints the throughputs:
//   engine  - through the torrent channels, exactly as the app drives it (addTask, events), once with
//             the default outgoing encryption ("forced") and once with "enabled";
//   limit   - a bare pair of library sessions tuned for speed (what the library reaches here);
//   qbt     - qbittorrent-nox from Debian, driven over its local web API.
// Goal: engine >= 0.9 x limit. Also prints addMagnet-to-metadata time and the process's peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include "embedding/binary_messenger.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "host/torrent/torrent_channel_host.h"
#include "host/window/ui_task_message.h"
#include "support/swarm/loopback_swarm.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kTotal = 256 * kMiB;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool pump(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class DrainWindow : public QObject {
public:
    ovra::TorrentChannelHost* host = nullptr;
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(ovra::kUiTaskMessage)) {
            if (host) host->drainUiTasks();
            return true;
        }
        return QObject::event(e);
    }
};

struct EngineRun {
    double metadataSeconds = 0;
    double folderReadySeconds = 0;
    double totalSeconds = 0;
    bool ok = false;
};

// outgoingEncryption: empty keeps the engine's default ("forced", what the app sends unless its
// configuration says otherwise); "enabled" is sent through setPeerDiscovery before the add.
EngineRun runEngine(const ovra::swarm::LoopbackSeeder& seeder, const fs::path& work, const std::string& outgoingEncryption,
                    const std::string& label)
{
    EngineRun run;
    ovra::BinaryMessengerPair pair;
    DrainWindow window;
    ovra::EngineOptions o;
    o.listenInterfaces = {"127.0.0.1:0"};
    o.enableDht = o.enableLsd = o.enableUpnp = o.enableNatpmp = o.enableUtp = false;
    o.useBuiltInTrackers = false;
    o.allowMultipleConnectionsPerIp = true;
    o.minReconnectSeconds = 1;
    o.metadataDirectory = (work / (label + "-metadata")).string();
    // OVRA_BENCH_VERBOSE=1 prints the engine's log and every event with its time since the add.
    const bool verbose = std::getenv("OVRA_BENCH_VERBOSE") != nullptr;
    const auto start = Clock::now();
    o.log = [verbose, start](const std::string& line) {
        if (verbose) std::fprintf(stderr, "%8.3f log   %s\n", secondsSince(start), line.c_str());
    };
    auto host = ovra::TorrentChannelHost::create(pair.hostSide(), &window, o);
    window.host = host.get();
    host->registerChannels();

    const auto* codec = &ovra::StandardMethodCodec::instance();
    ovra::MethodChannel app(pair.appSide(), "com.tmlq.ovra/torrent", codec);
    ovra::EventChannel events(pair.appSide(), "com.tmlq.ovra/torrent_events", codec);
    std::optional<Clock::time_point> metadataAt, readyAt, completedAt;
    auto sub = events.receiveBroadcastStream(ovra::EncodableValue(), [&](const ovra::EncodableValue& ev) {
        const auto& type = ev.get<ovra::EncodableMap>().at("type").get<std::string>();
        if (verbose) {
            const auto& msg = ev.get<ovra::EncodableMap>().at("message");
            std::fprintf(stderr, "%8.3f event %s %s\n", secondsSince(start), type.c_str(),
                         msg.is<std::string>() ? msg.get<std::string>().c_str() : "");
        }
        if (type == "metadata_received" && !metadataAt) metadataAt = Clock::now();
        if (type == "task_completed" && !completedAt) completedAt = Clock::now();
        const auto& message = ev.get<ovra::EncodableMap>().at("message");
        if (!readyAt && message.is<std::string>() && message.get<std::string>() == "下载目录已就绪") readyAt = Clock::now();
    });
    pump([] { return false; }, 50);

    bool replied = false;
    if (!outgoingEncryption.empty()) {
        bool set = false;
        app.invokeMethod("setPeerDiscovery", ovra::EncodableMap{{"outgoingEncryption", outgoingEncryption}},
                         std::make_unique<ovra::MethodResultFunctions>(
                             [&](const ovra::EncodableValue&) { set = true; },
                             [&](const std::string&, const std::string& m, const ovra::EncodableValue&) {
                                 std::fprintf(stderr, "setPeerDiscovery: %s\n", m.c_str());
                                 set = true;
                             },
                             [&] { set = true; }));
        pump([&] { return set; }, 10000);
    }
    const auto t0 = Clock::now();
    app.invokeMethod("addTask",
                     ovra::EncodableMap{{"magnet", seeder.magnet()}, {"downloadPath", (work / label).string()}},
                     std::make_unique<ovra::MethodResultFunctions>([&](const ovra::EncodableValue&) { replied = true; },
                                                                   [&](const std::string& c, const std::string& m,
                                                                       const ovra::EncodableValue&) {
                                                                       std::fprintf(stderr, "addTask: %s %s\n", c.c_str(), m.c_str());
                                                                       replied = true;
                                                                   },
                                                                   [&] { replied = true; }));
    run.ok = pump([&] { return completedAt.has_value(); }, 600000);
    if (metadataAt) run.metadataSeconds = std::chrono::duration<double>(*metadataAt - t0).count();
    if (readyAt) run.folderReadySeconds = std::chrono::duration<double>(*readyAt - t0).count();
    if (completedAt) run.totalSeconds = std::chrono::duration<double>(*completedAt - t0).count();
    sub.reset();
    host->shutdown();
    return run;
}

struct BareRun {
    double metadataSeconds = 0;
    double totalSeconds = -1;
};

BareRun runBarePair(const ovra::swarm::LoopbackSeeder& seeder, const fs::path& work)
{
    BareRun run;
    ovra::swarm::LoopbackLeecher leecher(true);
    const auto t0 = Clock::now();
    if (leecher.download(seeder.magnet(), work / "bare", 600000, &run.metadataSeconds)) run.totalSeconds = secondsSince(t0);
    return run;
}

// qbittorrent-nox with a throw-away profile: TCP only, no DHT/LSD/UPnP, web API on loopback without login.
double runQbittorrent(const ovra::swarm::LoopbackSeeder& seeder, const fs::path& work)
{
    const QString exe = QStandardPaths::findExecutable("qbittorrent-nox");
    if (exe.isEmpty()) {
        std::fprintf(stderr, "qbittorrent-nox not installed (bench/run_torrent_bench.sh installs it)\n");
        return -1;
    }
    const int webPort = ovra::swarm::freshLoopbackPort();
    const int btPort = ovra::swarm::freshLoopbackPort();
    const fs::path profile = work / "qbt-profile";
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
    if (!proc.waitForStarted(10000)) return -1;

    QNetworkAccessManager net;
    const QString base = QString("http://127.0.0.1:%1/api/v2/").arg(webPort);
    auto request = [&](const QString& path, const QByteArray* post) -> std::optional<QByteArray> {
        QNetworkRequest req(QUrl(base + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply* reply = post ? net.post(req, *post) : net.get(req);
        bool finished = false;
        QObject::connect(reply, &QNetworkReply::finished, [&] { finished = true; });
        pump([&] { return finished; }, 5000);
        std::optional<QByteArray> out;
        if (finished && reply->error() == QNetworkReply::NoError) out = reply->readAll();
        reply->deleteLater();
        return out;
    };
    if (!pump([&] { return request("app/version", nullptr).has_value(); }, 20000)) {
        proc.kill();
        proc.waitForFinished();
        return -1;
    }
    QUrlQuery form;
    form.addQueryItem("urls", QString::fromStdString(seeder.magnet()));
    form.addQueryItem("savepath", QString::fromStdString((work / "qbt").string()));
    const QByteArray body = form.toString(QUrl::FullyEncoded).toUtf8();
    const auto t0 = Clock::now();
    double seconds = -1;
    if (request("torrents/add", &body)) {
        // The profile holds this one torrent (a hybrid one is listed under its v2 hash, so no filter).
        const QString hashQuery = "torrents/info";
        const bool done = pump(
            [&] {
                const auto info = request(hashQuery, nullptr);
                return info && info->contains("\"progress\":1");
            },
            600000);
        if (done) seconds = secondsSince(t0);
    }
    proc.terminate();
    if (!proc.waitForFinished(10000)) proc.kill();
    return seconds;
}

long peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication qapp(argc, argv);
    QTemporaryDir tmp;
    const fs::path work = tmp.path().toStdString();
    std::printf("preparing a 256 MiB torrent (4 files, 1 MiB pieces) on a loopback seeder...\n");
    ovra::swarm::LoopbackSeeder::Options so;
    so.pieceSize = static_cast<int>(kMiB);
    so.highPerformance = true;
    ovra::swarm::LoopbackSeeder seeder(work / "swarm", "Bench",
                                       {{"part1.bin", 64 * kMiB}, {"part2.bin", 64 * kMiB}, {"part3.bin", 64 * kMiB},
                                        {"part4.bin", 64 * kMiB}},
                                       so);

    const EngineRun engine = runEngine(seeder, work, {}, "engine");
    const long rssAfterEngine = peakRssMiB();
    const EngineRun engineEnabled = runEngine(seeder, work, "enabled", "engine-enabled");

    const BareRun bareRun = runBarePair(seeder, work);
    const double bare = bareRun.totalSeconds;
    const double qbt = runQbittorrent(seeder, work);

    auto mibps = [](double s) { return s > 0 ? static_cast<double>(kTotal) / kMiB / s : 0.0; };
    std::printf("\n%-34s %10s %12s\n", "download of 256 MiB over loopback", "seconds", "MiB/s");
    std::printf("%-34s %10.2f %12.1f%s\n", "engine (channels, addTask)", engine.totalSeconds, mibps(engine.totalSeconds),
                engine.ok ? "" : "  (did not complete)");
    std::printf("%-34s %10.2f %12.1f%s\n", "engine, encryption \"enabled\"", engineEnabled.totalSeconds,
                mibps(engineEnabled.totalSeconds), engineEnabled.ok ? "" : "  (did not complete)");
    std::printf("%-34s %10.2f %12.1f%s\n", "bare lt::session pair (limit)", bare, mibps(bare), bare > 0 ? "" : "  (failed)");
    std::printf("%-34s %10.2f %12.1f%s\n", "qbittorrent-nox", qbt, mibps(qbt), qbt > 0 ? "" : "  (not run or failed)");
    if (bare > 0 && engine.ok) std::printf("engine / limit            = %.2f (goal >= 0.90)\n", mibps(engine.totalSeconds) / mibps(bare));
    if (bare > 0 && engineEnabled.ok) {
        std::printf("engine (\"enabled\") / limit = %.2f\n", mibps(engineEnabled.totalSeconds) / mibps(bare));
    }
    if (qbt > 0 && engine.ok) std::printf("engine / qbittorrent-nox  = %.2f\n", mibps(engine.totalSeconds) / mibps(qbt));
    std::printf("addTask to metadata       = %.3f s (bare pair: %.3f s)\n", engine.metadataSeconds, bareRun.metadataSeconds);
    // The engine fetches metadata in its own folder, then pauses, moves storage and resumes; the peer
    // that served the metadata is dialled again only after the library's reconnect delay when outgoing
    // encryption is forced. The data phase alone compares the transfer itself.
    const double engineData = engine.totalSeconds - engine.folderReadySeconds;
    const double bareData = bare - bareRun.metadataSeconds;
    if (engine.ok && bare > 0 && engineData > 0 && bareData > 0) {
        std::printf("data phase: engine %.1f MiB/s (folder ready at %.3f s), limit %.1f MiB/s, ratio %.2f\n",
                    mibps(engineData), engine.folderReadySeconds, mibps(bareData), mibps(engineData) / mibps(bareData));
    }
    std::printf("peak memory (after engine run) = %ld MiB; whole run = %ld MiB\n", rssAfterEngine, peakRssMiB());
    return engine.ok ? 0 : 1;
}
