// 边下边播 latency: a generated MP4 (index at the end, and the same file remuxed with the index first) is
// served by a loopback seeder capped at OVRA_BENCH_CAP_MIB MiB/s (4); the engine downloads it and the
// player (libmpv, as the app drives it) reads the engine's local stream. Reported, each also as a ratio to
// the physical limit (the bytes that must arrive before that frame ÷ the cap) and to the time the same
// bytes take in torrent order (no streaming window, today's behaviour):
//   play  - the window is asked for and the stream opened → the first frame is ready;
//   runs  - the same → playback moves on from it (the player may hold it until a second is buffered);
//   seek  - right after, a seek to 80 % (a new window) → the frame there is ready;
//   stall - in a second run, times playback waited for data during OVRA_BENCH_PLAY_SECONDS (60) of play.
// OVRA_BENCH_MIB sets the file size (200). Run under Xvfb: bench/run_streaming_bench.sh.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include "app/player/domain/mpv/mpv_kernel.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/windows_player.h"
#include "support/engine/engine_channel_harness.h"
#include "support/swarm/loopback_swarm.h"

namespace {

using namespace std::chrono_literals;
using ovra::EncodableMap;
using ovra::EncodableValue;
constexpr int64_t kMiB = 1024 * 1024;
constexpr int kPieceSize = 256 * 1024;

int envInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

bool runFfmpeg(const QStringList &args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
  if (!p.waitForFinished(1800000) || p.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAll().constData());
    return false;
  }
  return true;
}

// Offset and size of the top-level "moov" box.
std::pair<int64_t, int64_t> moovOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  for (int64_t at = 0; at + 8 <= size;) {
    unsigned char h[16] = {};
    in.seekg(at);
    in.read(reinterpret_cast<char *>(h), 16);
    int64_t box = (int64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    if (box == 1) {
      box = 0;
      for (int i = 8; i < 16; ++i) box = (box << 8) | h[i];
    }
    if (std::string(reinterpret_cast<char *>(h + 4), 4) == "moov") return {at, box};
    if (box < 8) break;
    at += box;
  }
  return {0, 0};
}

struct Clip {
  std::string path;
  int64_t size = 0;
  double seconds = 0;
  int64_t moovAt = 0;
  int64_t moovSize = 0;
};

struct Figures {
  double first = -1;
  double runs = -1;  // when playback moved on from the first frame (a stream may hold it to buffer first)
  double seek = -1;
  int stalls = -1;
  double played = 0;
};

class Bench {
 public:
  explicit Bench(const QString &dir) : dir_(dir) {}

  // One engine and seeder per measurement, so nothing carries over between them.
  Figures stream(const Clip &clip, int capBytes, bool measureStalls, int playSeconds) {
    Figures f;
    ovra::testing::EngineChannelHarness engine;
    engine.startHost();
    engine.listen();
    const std::string work = engine.path("swarm");
    ovra::swarm::LoopbackSeeder::Options o;
    o.v1Only = true;
    o.pieceSize = kPieceSize;
    o.uploadRateLimit = capBytes;
    ovra::swarm::LoopbackSeeder seeder(work, "Bench", {{"clip.mp4", 0, clip.path}}, o);
    const std::string id = addAndWaitForMetadata(engine, seeder);
    if (id.empty()) return f;

    ovra::WindowsPlayer backend{ovra::MpvKernel::Options{{"ao", "null"}, {"vo", "null"}}};
    ovra::PlayerService player{backend};
    QElapsedTimer t;
    int restarts = 0;
    QObject::connect(&backend.kernel(), &ovra::MpvKernel::playbackRestarted, [&restarts] { ++restarts; });
    int stalls = 0;
    bool counting = false;
    ovra::NativePlaybackState last = ovra::NativePlaybackState::idle;
    QObject::connect(&player, &ovra::PlayerService::stateChanged, [&](const ovra::NativePlayerState &s) {
      if (counting && s.playbackState == ovra::NativePlaybackState::buffering &&
          last != ovra::NativePlaybackState::buffering) {
        ++stalls;
      }
      last = s.playbackState;
      if (restarts > 0 && f.runs < 0 && s.playbackState == ovra::NativePlaybackState::playing)
        f.runs = double(t.elapsed()) / 1000.0;
    });

    t.start();
    window(engine, id, 0, clip);
    const auto opened = engine.call("openLocalStream", EncodableMap{{"taskId", id}, {"fileIndex", 0}});
    const QString url = QString::fromStdString(opened.str("streamUrl"));
    auto opening = player.open(url, 0us, {});
    if (!ovra::testing::pumpUntil([&] { return restarts > 0; }, 600000)) return f;
    f.first = double(t.elapsed()) / 1000.0;
    if (f.runs < 0 && player.currentState().playbackState == ovra::NativePlaybackState::playing) f.runs = f.first;

    if (measureStalls) {
      if (!ovra::testing::pumpUntil([&] { return f.runs >= 0; }, 600000)) return f;
      counting = true;
      QElapsedTimer played;
      played.start();
      // The window follows playback as the app's streaming controller moves it: at once when the
      // position leaves half the window, else after a quarter of it and at least 3 s.
      int64_t windowAt = 0;
      QElapsedTimer sinceWindow;
      sinceWindow.start();
      constexpr int64_t kLookahead = int64_t{64} * kPieceSize;
      ovra::testing::pumpUntil(
          [&] {
            const auto s = player.currentState();
            if (s.duration && s.duration->count() > 0) {
              const int64_t at = int64_t(double(clip.size) * double(s.position.count()) / double(s.duration->count()));
              const int64_t jump = std::llabs(at - windowAt);
              if (jump >= kLookahead / 2 || (jump >= kLookahead / 4 && sinceWindow.elapsed() >= 3000)) {
                window(engine, id, at, clip);
                windowAt = at;
                sinceWindow.restart();
              }
            }
            return s.playbackState == ovra::NativePlaybackState::ended || played.elapsed() > playSeconds * 1000;
          },
          playSeconds * 1000 + 600000);
      f.stalls = stalls;
      f.played = double(player.currentState().position.count()) / 1e6;
      return f;
    }

    const double target = clip.seconds * 0.8;
    const int before = restarts;
    t.restart();
    window(engine, id, int64_t(double(clip.size) * 0.8), clip);
    auto seeking = player.seek(ovra::PlayerDuration(int64_t(target * 1e6)));
    if (!ovra::testing::pumpUntil([&] { return restarts > before; }, 600000)) return f;
    f.seek = double(t.elapsed()) / 1000.0;
    return f;
  }

  // Today's behaviour: no window; the time until the bytes a frame needs are on disk in torrent order.
  std::pair<double, double> torrentOrder(const Clip &clip, int capBytes, int64_t frameBytes) {
    ovra::testing::EngineChannelHarness engine;
    engine.startHost();
    engine.listen();
    ovra::swarm::LoopbackSeeder::Options o;
    o.v1Only = true;
    o.pieceSize = kPieceSize;
    o.uploadRateLimit = capBytes;
    ovra::swarm::LoopbackSeeder seeder(engine.path("swarm"), "Bench", {{"clip.mp4", 0, clip.path}}, o);
    QElapsedTimer t;
    t.start();
    const std::string id = addAndWaitForMetadata(engine, seeder);
    if (id.empty()) return {-1, -1};
    const double start = double(t.elapsed()) / 1000.0;
    const int64_t seekAt = int64_t(double(clip.size) * 0.8);
    double first = -1;
    double seek = -1;
    ovra::testing::pumpUntil(
        [&] {
          const double now = double(t.elapsed()) / 1000.0 - start;
          if (first < 0 && ahead(engine, id, 0, frameBytes) && ahead(engine, id, clip.moovAt, clip.moovSize))
            first = now;
          if (seek < 0 && ahead(engine, id, seekAt, frameBytes)) seek = now;
          return first >= 0 && seek >= 0;
        },
        1800000);
    return {first, seek};
  }

 private:
  static std::string addAndWaitForMetadata(ovra::testing::EngineChannelHarness &engine,
                                           ovra::swarm::LoopbackSeeder &seeder) {
    const auto added =
        engine.call("addTask", EncodableMap{{"magnet", seeder.magnet()}, {"downloadPath", engine.path("dl")}});
    const std::string id = added.str("taskId");
    if (!engine.waitForEvent(id, "metadata_received", {}, 120000)) return {};
    return id;
  }
  // The window the app asks for: 64 pieces from the position, and the last MiB for the index.
  static void window(ovra::testing::EngineChannelHarness &engine, const std::string &id, int64_t position,
                     const Clip &) {
    engine.call("prioritizeStreaming", EncodableMap{{"taskId", id},
                                                    {"fileIndex", 0},
                                                    {"positionBytes", position},
                                                    {"lookaheadBytes", int64_t{64} * kPieceSize},
                                                    {"tailBytes", kMiB}});
  }
  static bool ahead(ovra::testing::EngineChannelHarness &engine, const std::string &id, int64_t at, int64_t bytes) {
    const auto r =
        engine.call("streamBufferAhead",
                    EncodableMap{{"taskId", id}, {"fileIndex", 0}, {"positionBytes", at}, {"maxBytes", bytes}});
    const auto &m = r.map();
    auto it = m.find("bufferAheadBytes");
    return it != m.end() && it->second.is<int64_t>() && it->second.get<int64_t>() >= bytes;
  }

  QString dir_;
};

}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  const int mib = envInt("OVRA_BENCH_MIB", 200);
  const int capMiB = envInt("OVRA_BENCH_CAP_MIB", 4);
  const int playSeconds = envInt("OVRA_BENCH_PLAY_SECONDS", 60);
  const int cap = capMiB * int(kMiB);
  QTemporaryDir dir;
  // OVRA_BENCH_CLIPS names a folder that keeps the clips between runs: a 200 MiB clip takes minutes to
  // encode on a busy machine, and runs before and after a change should read the same bytes.
  const QString clips =
      qEnvironmentVariableIsEmpty("OVRA_BENCH_CLIPS") ? dir.path() : qEnvironmentVariable("OVRA_BENCH_CLIPS");
  // 720p at 8 Mbit/s: the size asked for sets the length.
  const int bitrate = 8000000;
  const int seconds = std::max(20, int(int64_t(mib) * kMiB * 8 / bitrate));
  const QString stem = QString("%1/%2s-").arg(clips).arg(seconds);
  const QString moovLast = stem + "moov-last.mp4";
  const QString faststart = stem + "faststart.mp4";
  if (std::filesystem::exists(moovLast.toStdString()) && std::filesystem::exists(faststart.toStdString())) {
    std::printf("using the %d s clips in %s\n", seconds, qPrintable(clips));
  } else {
    std::printf("making a %d s clip of about %d MiB...\n", seconds, mib);
    std::fflush(stdout);
    if (!runFfmpeg(
            {"-f",       "lavfi",   "-i",        QString("testsrc2=size=1280x720:rate=24:duration=%1").arg(seconds),
             "-f",       "lavfi",   "-i",        QString("sine=frequency=440:duration=%1").arg(seconds),
             "-c:v",     "libx264", "-preset",   "ultrafast",
             "-g",       "24",      "-b:v",      "8M",
             "-maxrate", "8M",      "-bufsize",  "8M",
             "-c:a",     "aac",     "-shortest", moovLast}) ||
        !runFfmpeg({"-i", moovLast, "-c", "copy", "-movflags", "+faststart", faststart})) {
      return 1;
    }
  }

  Bench bench(dir.path());
  std::printf("%-10s %-6s %8s %8s %8s %10s %10s\n", "file", "what", "seconds", "limit", "torrent", "÷limit",
              "÷torrent");
  // OVRA_BENCH_ONLY (moov-last or faststart) measures one of the two files; OVRA_BENCH_NO_TORRENT=1 skips
  // the torrent-order reference, which does not change with the streaming code and takes a minute.
  const QString only = qEnvironmentVariable("OVRA_BENCH_ONLY");
  const bool torrentReference = envInt("OVRA_BENCH_NO_TORRENT", 0) == 0;
  for (const QString &path : {moovLast, faststart}) {
    const char *name = path == moovLast ? "moov-last" : "faststart";
    if (!only.isEmpty() && only != QLatin1String(name)) continue;
    Clip clip;
    clip.path = path.toStdString();
    clip.size = int64_t(std::filesystem::file_size(clip.path));
    clip.seconds = seconds;
    std::tie(clip.moovAt, clip.moovSize) = moovOf(clip.path);
    const int64_t perSecond = clip.size / seconds;
    // A frame needs its key frame's second of media; the first one the index too.
    const double limitFirst = double(perSecond + clip.moovSize) / cap;
    const double limitSeek = double(perSecond) / cap;
    const auto [tFirst, tSeek] = torrentReference ? bench.torrentOrder(clip, cap, perSecond) : std::pair{-1.0, -1.0};
    const Figures f = bench.stream(clip, cap, false, playSeconds);
    const Figures s = bench.stream(clip, cap, true, playSeconds);
    std::printf("%-10s %-6s %8.2f %8.2f %8.2f %10.2f %10.2f\n", name, "play", f.first, limitFirst, tFirst,
                f.first / limitFirst, f.first / tFirst);
    std::printf("%-10s %-6s %8.2f %8.2f %8.2f %10.2f %10.2f\n", name, "runs", s.runs, limitFirst, tFirst,
                s.runs / limitFirst, s.runs / tFirst);
    std::printf("%-10s %-6s %8.2f %8.2f %8.2f %10.2f %10.2f\n", name, "seek", f.seek, limitSeek, tSeek,
                f.seek / limitSeek, f.seek / tSeek);
    std::printf(
        "%-10s %-6s %8d stalls in %.1f s of playback (file %.1f MiB, moov %lld bytes at %.0f %%, goal: "
        "play and seek within 2x the limit + 1 s = %.2f / %.2f s)\n",
        name, "stall", s.stalls, s.played, double(clip.size) / kMiB, static_cast<long long>(clip.moovSize),
        100.0 * double(clip.moovAt) / double(clip.size), 2 * limitFirst + 1, 2 * limitSeek + 1);
    std::fflush(stdout);
  }
  return 0;
}
