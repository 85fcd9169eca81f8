// The navigation panel follows the task list: every change of the list (one task's state here) brings the
// number of tasks neither completed nor failed, counted by the database, and updates the badge of "传输".
// 10,000 tasks.

#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/home/navigation_panel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kTaskCount = 10000;

QApplication &shellBenchApp() {
  static int argc = 1;
  static char name[] = "shell_bench";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

void navigationPanelTaskChange(benchmark::State &state) {
  shellBenchApp();
  std::function<void(const qint64 &)> pushCount;
  ovra::featureHooks().watchActiveTaskCount = [&pushCount](ovra::ServiceContainer &,
                                                           std::function<void(const qint64 &)> cb) {
    pushCount = std::move(cb);
    return ovra::WatchHandle();
  };
  auto container = ovra::createServiceContainer({});
  ovra::NavigationPanel panel(*container, true);
  panel.resize(282, 800);
  panel.show();

  // A realistic mix: most tasks finished, some waiting or downloading, a few failed.
  std::vector<bool> active(kTaskCount, false);
  qint64 count = 0;
  for (int i = 0; i < kTaskCount; i += 7) {
    active[static_cast<std::size_t>(i)] = true;
    ++count;
  }
  std::size_t at = 0;
  for (auto _ : state) {
    // One task changes state, and the panel gets the new count.
    active[at] = !active[at];
    count += active[at] ? 1 : -1;
    at = (at + 131) % active.size();
    pushCount(count);
    QApplication::processEvents();  // the badge's repaint
  }
  state.counters["tasks"] = kTaskCount;
  benchmark::DoNotOptimize(panel.entry(2)->badge());
}
BENCHMARK(navigationPanelTaskChange)->Unit(benchmark::kMicrosecond);

}  // namespace
