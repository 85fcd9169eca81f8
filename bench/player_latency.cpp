// Player latency on real files under an X server (bench/run_player_bench.sh sets both up): ours against the
// mpv command-line player, one iteration of each in turn, so the load of this shared machine falls on both.
//   OVRA_BENCH_MP4, OVRA_BENCH_MKV: the files (60 s 1080p24 H.264 + AAC; the MKV with an ASS track).
// Each case runs ten times. The time is ours to the first new video frame drawn by MpvVideoView. Counters:
//   restart    ours to the kernel's playback restart seen on the UI thread (what mpv's figure measures)
//   shown      ours to the window showing that frame (Qt composes the view into the window)
//   mpv        the reference to its "playback-restart" event
//   x_drawn    ours to the frame drawn over mpv, per iteration; x_restart: ours to the restart over mpv
//   load       the machine's one-minute load average
// Opens load into a running player on both sides (no dispose between runs); seeks run paused, from 0 to
// the fraction of the duration, exact.

#include "mpv_reference_player.h"

#include "app/player/domain/mpv/mpv_kernel.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/domain/windows_player.h"
#include "app/player/ui/mpv_video_view.h"
#include "app/player/ui/player_page.h"
#include "app/player/ui/player_page_state.h"
#include "app/player/ui/player_views.h"
#include "app/shell/router/app_router.h"
#include "support/player/fake_downloads_port.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace ovra;
using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kLimitMs = 20000;

QApplication &app() {
  static int argc = 1;
  static char name[] = "player_latency_bench";
  static char *argv[] = {name, nullptr};
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  static QApplication *instance = new QApplication(argc, argv);
  return *instance;
}

// Runs the event loop for a while (no busy waiting: the app's own loop sleeps between events).
void settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

double loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
  return values[index];
}

// The reference player, started once and shared by every case.
MpvReferencePlayer *reference(benchmark::State &state) {
  static std::unique_ptr<MpvReferencePlayer> player;
  static std::optional<QString> failure;
  if (!player && !failure) {
    player = std::make_unique<MpvReferencePlayer>();
    failure = player->start(kWidth, kHeight);
  }
  if (failure) {
    state.SkipWithError(failure->toStdString().c_str());
    return nullptr;
  }
  return player.get();
}

// Times one measurement of ours from start(): the kernel's playback restart, the first new video frame the
// view draws, and the window showing it. After an open only what follows the new file's load counts.
class Watch : public QObject {
 public:
  explicit Watch(MpvKernel &kernel) {
    connect(&kernel, &MpvKernel::fileLoaded, this, [this] {
      if (!loaded_) {
        loaded_ = true;
        baseline_ = view_ ? view_->videoFramesDrawn() : 0;
      }
    });
    connect(&kernel, &MpvKernel::playbackRestarted, this, [this] {
      if (loaded_ && restartMs_ < 0) {
        restartMs_ = elapsedMs();
      }
      check();
    });
  }

  void setView(MpvVideoView *view) {
    if (view == view_) {
      return;
    }
    view_ = view;
    connect(view, &MpvVideoView::frameDrawn, this, [this] {
      if (loaded_ && drawnMs_ < 0 && view_->videoFramesDrawn() > baseline_) {
        drawnMs_ = elapsedMs();
      }
      check();
    });
    connect(view, &QOpenGLWidget::frameSwapped, this, [this] {
      if (drawnMs_ >= 0 && shownMs_ < 0) {
        shownMs_ = elapsedMs();
      }
      check();
    });
  }

  // An open counts from the new file's load; a seek from now.
  void start(bool opening) {
    restartMs_ = drawnMs_ = shownMs_ = -1;
    loaded_ = !opening;
    baseline_ = view_ ? view_->videoFramesDrawn() : 0;
    timer_.start();
  }

  bool wait() {
    if (done()) {
      return true;
    }
    QEventLoop loop;
    loop_ = &loop;
    QTimer::singleShot(kLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    loop_ = nullptr;
    return done();
  }

  double restartMs() const { return restartMs_; }
  double drawnMs() const { return drawnMs_; }
  double shownMs() const { return shownMs_; }

 private:
  double elapsedMs() const { return double(timer_.nsecsElapsed()) / 1e6; }
  bool done() const { return restartMs_ >= 0 && drawnMs_ >= 0 && shownMs_ >= 0; }
  void check() {
    if (done() && loop_) {
      loop_->quit();
    }
  }

  QPointer<MpvVideoView> view_;
  QEventLoop *loop_ = nullptr;
  QElapsedTimer timer_;
  bool loaded_ = false;
  int baseline_ = 0;
  double restartMs_ = -1;
  double drawnMs_ = -1;
  double shownMs_ = -1;
};

// Ours: one backend, service and shown view for a whole case, as the app keeps them.
struct Stage {
  WindowsPlayer backend{MpvKernel::Options{{"ao", "null"}}};
  PlayerService service{backend};
  QWidget window;
  MpvVideoView *view = nullptr;
  Watch watch{backend.kernel()};

  Stage() {
    window.resize(kWidth, kHeight);
    view = backend.videoOutput(&window);
    view->setGeometry(0, 0, kWidth, kHeight);
    watch.setView(view);
    window.show();
    QElapsedTimer timer;
    timer.start();
    while (!view->hasRenderContext() && timer.elapsed() < kLimitMs) {
      settle(10);
    }
  }
  bool open(const QString &file) {
    watch.start(true);
    auto opening = service.open(file, 0us, {});
    return watch.wait();
  }
  bool seek(PlayerDuration position) {
    watch.start(false);
    auto seeking = service.seek(position);
    return watch.wait();
  }
  void pause() {
    auto pausing = service.pause();
    settle(100);
  }
};

// The file named by the variable, or none after marking the case skipped.
std::optional<QString> benchFile(benchmark::State &state, const char *variable) {
  app();
  const QString file = QString::fromLocal8Bit(qgetenv(variable));
  if (!QFileInfo::exists(file)) {
    state.SkipWithError("file missing (run bench/run_player_bench.sh)");
    return std::nullopt;
  }
  return file;
}

// Records one iteration: ours (the manual time and counters) and the reference's time.
bool record(benchmark::State &state, const Watch &watch, std::optional<double> mpvMs) {
  if (!mpvMs) {
    state.SkipWithError("the reference player did not restart in time");
    return false;
  }
  state.SetIterationTime(watch.drawnMs() / 1e3);
  state.counters["restart"] = watch.restartMs();
  state.counters["shown"] = watch.shownMs();
  state.counters["mpv"] = *mpvMs;
  state.counters["x_drawn"] = watch.drawnMs() / *mpvMs;
  state.counters["x_restart"] = watch.restartMs() / *mpvMs;
  state.counters["load"] = loadAverage();
  return true;
}

void openToFirstFrame(benchmark::State &state, const char *variable) {
  const std::optional<QString> file = benchFile(state, variable);
  MpvReferencePlayer *mpv = file ? reference(state) : nullptr;
  if (!mpv) {
    return;
  }
  Stage stage;
  // The first open of each side makes its video output; the timed ones load into a running player.
  if (!stage.open(*file) || !mpv->openMs(*file)) {
    state.SkipWithError("the first open did not show a frame");
    return;
  }
  for (auto _ : state) {
    stage.pause();
    mpv->setPaused(true);
    if (!stage.open(*file)) {
      state.SkipWithError("our open showed no frame in time");
      return;
    }
    stage.pause();
    const std::optional<double> mpvMs = mpv->openMs(*file);
    if (!record(state, stage.watch, mpvMs)) {
      return;
    }
  }
}

void seekToNextFrame(benchmark::State &state, const char *variable, double fraction) {
  const std::optional<QString> file = benchFile(state, variable);
  MpvReferencePlayer *mpv = file ? reference(state) : nullptr;
  if (!mpv) {
    return;
  }
  Stage stage;
  if (!stage.open(*file) || !mpv->openMs(*file)) {
    state.SkipWithError("the open did not show a frame");
    return;
  }
  stage.pause();
  mpv->setPaused(true);
  const std::optional<PlayerDuration> duration = stage.service.currentState().duration;
  const double mpvDuration = mpv->duration();
  if (!duration || mpvDuration <= 0) {
    state.SkipWithError("no duration");
    return;
  }
  const PlayerDuration target(qint64(double(duration->count()) * fraction));
  for (auto _ : state) {
    // From the start each time, settled, so the seek decodes from the same key frame on both sides.
    stage.seek(0us);
    settle(100);
    if (!stage.seek(target)) {
      state.SkipWithError("our seek showed no frame in time");
      return;
    }
    mpv->seekMs(0);
    settle(100);
    const std::optional<double> mpvMs = mpv->seekMs(mpvDuration * fraction);
    if (!record(state, stage.watch, mpvMs)) {
      return;
    }
  }
}

// Ours from the route push of "/player" on a completed task; the reference opens from an idle player.
void routePushToFirstFrame(benchmark::State &state) {
  const std::optional<QString> found = benchFile(state, "OVRA_BENCH_MP4");
  MpvReferencePlayer *mpv = found ? reference(state) : nullptr;
  if (!mpv) {
    return;
  }
  const QString file = *found;
  WindowsPlayer backend(MpvKernel::Options{{"ao", "null"}});
  PlayerService service(backend);
  StreamingReadiness readiness([] { return RemoteConfig::bundled(); }, Clock::system(), TimerSource::system());
  ovra::testing::FakeDownloadsPort downloads;
  downloads.putTask({"b", PlayerTaskStatus::completed, 1, 1, 1, std::nullopt},
                    {"r", "r_0", QFileInfo(file).fileName(), file, QFileInfo(file).size(), true});
  AppRouter *routerRef = nullptr;
  AppRouter::Options options;
  options.initialLocation = QStringLiteral("/home");
  options.pageBuilders = [&](RouteId id) -> PageBuilder {
    if (id != RouteId::player) return {};
    return [&](const RouteMatch &match, AppRouter &) -> QWidget * {
      PlayerPageEnv env;
      env.player = &service;
      env.readiness = &readiness;
      env.downloads = &downloads;
      env.pop = [&routerRef] {
        if (routerRef) routerRef->pop();
      };
      return new PlayerPage(env, PlayerRouteArgs::from(match).taskId, std::nullopt, std::nullopt);
    };
  };
  AppRouter router(std::move(options));
  routerRef = &router;
  router.view()->resize(kWidth, kHeight);
  router.view()->show();
  Watch watch(backend.kernel());
  // Pushes the page and waits for its first frame shown, then leaves as the user does (back), through the
  // page's close sequence.
  const auto visit = [&]() -> bool {
    watch.start(true);
    router.pushPage(QStringLiteral("/player?taskId=b"));
    QPointer<PlayerPage> page = qobject_cast<PlayerPage *>(router.currentPage());
    // The page makes its video surface once the file is ready; the watch follows it as soon as it exists.
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, [&] {
      if (MpvVideoView *view = page ? page->videoArea()->videoView() : nullptr) {
        watch.setView(view);
        follow.stop();
      }
    });
    follow.start(1);
    const bool shown = watch.wait();
    follow.stop();
    if (page) {
      page->state().requestClose();
    }
    QElapsedTimer leaving;
    leaving.start();
    while (page && leaving.elapsed() < kLimitMs) {
      settle(20);
    }
    settle(300);
    return shown;
  };
  // The app keeps one backend for its whole life: the first visit makes its video output, untimed.
  if (!visit() || !mpv->openFromIdleMs(file)) {
    state.SkipWithError("the first visit showed no frame");
    return;
  }
  for (auto _ : state) {
    if (!visit()) {
      state.SkipWithError("the pushed page showed no frame in time");
      return;
    }
    const std::optional<double> mpvMs = mpv->openFromIdleMs(file);
    if (!record(state, watch, mpvMs)) {
      return;
    }
  }
}

void configure(benchmark::internal::Benchmark *b) {
  b->UseManualTime()->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  b->ComputeStatistics("p90", [](const std::vector<double> &v) { return percentile(v, 0.9); });
}

}  // namespace

BENCHMARK_CAPTURE(openToFirstFrame, mp4, "OVRA_BENCH_MP4")->Apply(configure);
BENCHMARK_CAPTURE(openToFirstFrame, mkv, "OVRA_BENCH_MKV")->Apply(configure);
BENCHMARK_CAPTURE(seekToNextFrame, mp4_25, "OVRA_BENCH_MP4", 0.25)->Apply(configure);
BENCHMARK_CAPTURE(seekToNextFrame, mp4_50, "OVRA_BENCH_MP4", 0.50)->Apply(configure);
BENCHMARK_CAPTURE(seekToNextFrame, mp4_75, "OVRA_BENCH_MP4", 0.75)->Apply(configure);
BENCHMARK_CAPTURE(seekToNextFrame, mkv_25, "OVRA_BENCH_MKV", 0.25)->Apply(configure);
BENCHMARK_CAPTURE(seekToNextFrame, mkv_50, "OVRA_BENCH_MKV", 0.50)->Apply(configure);
BENCHMARK_CAPTURE(seekToNextFrame, mkv_75, "OVRA_BENCH_MKV", 0.75)->Apply(configure);
BENCHMARK(routePushToFirstFrame)->Apply(configure);
