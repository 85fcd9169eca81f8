// The navigation panel follows the task list: every change of the list (one task's state here) recounts
// the tasks that are neither completed nor failed and updates the badge of "传输". 10,000 tasks.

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
  std::function<void(const std::vector<ovra::TaskBadgeState> &)> pushTasks;
  ovra::featureHooks().watchTaskBadgeStates =
      [&pushTasks](ovra::ServiceContainer &, std::function<void(const std::vector<ovra::TaskBadgeState> &)> cb) {
        pushTasks = std::move(cb);
        return ovra::WatchHandle();
      };
  auto container = ovra::createServiceContainer({});
  ovra::NavigationPanel panel(*container, true);
  panel.resize(282, 800);
  panel.show();

  // A realistic mix: most tasks finished, some waiting or downloading, a few failed.
  std::vector<ovra::TaskBadgeState> tasks(kTaskCount, ovra::TaskBadgeState::completed);
  for (int i = 0; i < kTaskCount; i += 7) tasks[static_cast<std::size_t>(i)] = ovra::TaskBadgeState::active;
  for (int i = 3; i < kTaskCount; i += 97) tasks[static_cast<std::size_t>(i)] = ovra::TaskBadgeState::failed;
  std::size_t at = 0;
  for (auto _ : state) {
    // One task changes state, and the panel gets the new list.
    auto &task = tasks[at];
    task = task == ovra::TaskBadgeState::active ? ovra::TaskBadgeState::completed : ovra::TaskBadgeState::active;
    at = (at + 131) % tasks.size();
    pushTasks(tasks);
    QApplication::processEvents();  // the badge's repaint
  }
  state.counters["tasks"] = kTaskCount;
  benchmark::DoNotOptimize(panel.entry(2)->badge());
}
BENCHMARK(navigationPanelTaskChange)->Unit(benchmark::kMicrosecond);

}  // namespace
