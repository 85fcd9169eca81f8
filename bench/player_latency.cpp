// Player latency on real files under an X server (bench/run_player_bench.sh sets both up). Each case runs
// ten times with manual timing; the reported figures are the median and the 90th percentile.
//   OVRA_BENCH_MP4, OVRA_BENCH_MKV: the files (60 s 1080p24 H.264 + AAC; the MKV with an ASS track).

#include "app/player/mpv/mpv_video_view.h"
#include "app/player/page/player_page.h"
#include "app/player/page/player_page_state.h"
#include "app/player/page/player_views.h"
#include "app/player/page/stand_in_downloads_port.h"
#include "app/player/readiness/streaming_readiness.h"
#include "app/player/service/player_service.h"
#include "app/player/service/windows_player.h"
#include "app/shell/router/app_router.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace ovra;
using namespace std::chrono_literals;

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

QString fileFor(const char *variable) { return QString::fromLocal8Bit(qgetenv(variable)); }

bool spinUntil(const std::function<bool()> &done, int limitMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  return true;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
  return values[index];
}

// One backend, service and shown view for a whole case, as the app keeps them.
struct Stage {
  WindowsPlayer backend{MpvKernel::Options{{"ao", "null"}}};
  PlayerService service{backend};
  MpvVideoView *view = nullptr;
  QWidget window;

  Stage() {
    window.resize(1280, 720);
    view = backend.createVideoView(&window);
    view->setGeometry(0, 0, 1280, 720);
    window.show();
    spinUntil([this] { return view->hasRenderContext(); });
  }
  // Opens the file and returns once the service's open completed.
  void open(const QString &file) {
    bool opened = false;
    auto run = [](QCoro::Task<Result<void>> task, bool *done) -> QCoro::Task<void> {
      co_await std::move(task);
      *done = true;
    };
    auto driver = run(service.open(file, 0us, {}), &opened);
    spinUntil([&opened] { return opened; });
  }
};

// The file named by the variable, or none after marking the case skipped.
std::optional<QString> benchFile(benchmark::State &state, const char *variable) {
  app();
  const QString file = fileFor(variable);
  if (!QFileInfo::exists(file)) {
    state.SkipWithError("file missing (run bench/run_player_bench.sh)");
    return std::nullopt;
  }
  return file;
}

void openToFirstFrame(benchmark::State &state, const char *variable) {
  const std::optional<QString> file = benchFile(state, variable);
  if (!file) {
    return;
  }
  Stage stage;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    stage.open(*file);
    const int before = stage.view->framesDrawn();
    // The first frame of the new file: drawn after the open completed and the video has a size.
    spinUntil([&] { return stage.service.currentState().videoWidth > 0 && stage.view->framesDrawn() > before; });
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    auto dispose = stage.service.dispose();
    spinUntil([] { return false; }, 100);  // let the stop settle before the next open
  }
}

void seekToNextFrame(benchmark::State &state, const char *variable, double fraction) {
  const std::optional<QString> file = benchFile(state, variable);
  if (!file) {
    return;
  }
  Stage stage;
  stage.open(*file);
  spinUntil([&] { return stage.service.currentState().duration.has_value(); });
  auto pause = stage.service.pause();
  const PlayerDuration target(qint64(double(stage.service.currentState().duration->count()) * fraction));
  for (auto _ : state) {
    stage.service.seek(0us);
    spinUntil([&] { return stage.service.currentState().position < 1s; });
    const int before = stage.view->framesDrawn();
    QElapsedTimer timer;
    timer.start();
    auto seek = stage.service.seek(target);
    spinUntil([&] {
      return std::chrono::abs(stage.service.currentState().position - target) < 200ms &&
             stage.view->framesDrawn() > before;
    });
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
  }
}

void routePushToFirstFrame(benchmark::State &state) {
  const std::optional<QString> found = benchFile(state, "OVRA_BENCH_MP4");
  if (!found) {
    return;
  }
  const QString file = *found;
  WindowsPlayer backend(MpvKernel::Options{{"ao", "null"}});
  PlayerService service(backend);
  StreamingReadiness readiness([] { return RemoteConfig::bundled(); }, Clock::system(), TimerSource::system());
  StandInDownloadsPort downloads;
  downloads.putTask({"b", PlayerTaskStatus::completed, 1, 1, 1, std::nullopt},
                    {"r", "r_0", QFileInfo(file).fileName(), file, QFileInfo(file).size(), true});
  AppRouter::Options options;
  options.initialLocation = QStringLiteral("/home");
  options.pageBuilders = [&](RouteId id) -> PageBuilder {
    if (id != RouteId::player) return {};
    return [&](const RouteMatch &match, AppRouter &) -> QWidget * {
      PlayerPageEnv env;
      env.player = &service;
      env.readiness = &readiness;
      env.downloads = &downloads;
      return new PlayerPage(env, PlayerRouteArgs::from(match).taskId, std::nullopt, std::nullopt);
    };
  };
  AppRouter router(std::move(options));
  router.view()->resize(1280, 720);
  router.view()->show();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    router.pushPage(QStringLiteral("/player?taskId=b"));
    auto *page = qobject_cast<PlayerPage *>(router.currentPage());
    spinUntil([&] {
      MpvVideoView *view = page ? page->videoArea()->videoView() : nullptr;
      return view && view->framesDrawn() > 0 && service.currentState().videoWidth > 0;
    });
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    router.pop();
    spinUntil([&] { return !service.currentPlayerId().has_value(); }, 5000);
    spinUntil([] { return false; }, 100);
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
BENCHMARK_CAPTURE(seekToNextFrame, mkv_50, "OVRA_BENCH_MKV", 0.50)->Apply(configure);
BENCHMARK(routePushToFirstFrame)->Apply(configure);
