// The welfare centre over warm values (profile, rules, balance and 100 tasks in four groups): one build
// of the page, and one rebuild after the task list changed.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/core/app_config.h"
#include "app/core/container/service_container.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/core_providers.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/domain/crystals/crystal_providers.h"
#include "app/growth/ui/welfare/welfare_page.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

namespace {

using namespace ovra;  // NOLINT: a benchmark's own translation unit

// QApplication keeps a reference to argc and uses argv for its whole life, so both are static. The
// platform is chosen before the application is built, because it is read then, and a value set by
// the caller wins.
QApplication &benchApp() {
  static int argc = 1;
  static char name[] = "growth_bench";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

nlohmann::json hundredTasks(int round) {
  static const char *groups[] = {"daily", "newbie", "weekly", "periodic"};
  static const char *types[] = {"DOWNLOAD", "FIRST_PARSE", "WEEKLY_DOWNLOAD", "RETURN", "CHECK_IN"};
  nlohmann::json tasks = nlohmann::json::array();
  for (int i = 0; i < 100; ++i) {
    tasks.push_back({{"code", "t" + std::to_string(i)},
                     {"type", types[i % 5]},
                     {"title", "任务 " + std::to_string(i)},
                     {"group", groups[i % 4]},
                     {"target", 5},
                     {"progress", (i + round) % 6},
                     {"status", (i + round) % 3 == 0 ? "COMPLETED" : "TODO"},
                     {"claimable", (i + round) % 3 == 0},
                     {"reward", {{"crystal", 5 + i % 7}}}});
  }
  return tasks;
}

// The service is declared before the container, so the container that talks to it would be
// destroyed first.
struct WarmWelfare {
  testing::FakeService service{testing::FakeServiceState::withDemoAccount()};
  testing::FakeClock clock;
  std::unique_ptr<ServiceContainer> container;

  WarmWelfare() {
    benchApp();
    service.start();
    service.state().issueTokens();
    // The tasks must be in place before the container's first fetch below, which caches them.
    service.state().growth["tasks"] = hundredTasks(0);
    auto secrets = std::make_shared<MemorySecureStore>();
    testing::awaitTask(secrets->write(QStringLiteral("auth_token"), service.state().accessToken));
    AppConfig config;
    config.apiBaseUrl = service.apiBaseUrl();
    config.clientVersion = QStringLiteral("1.0.0");
    container = std::make_unique<ServiceContainer>(ServiceContainer::Options{
        {appEnvironmentProvider.overrideWith(config), secureStoreProvider.overrideWith(secrets)}, {}, nullptr});
    // Waiting for all four values here keeps their first loading out of the timed page builds.
    testing::awaitTask(container->future(growthProfileProvider));
    testing::awaitTask(container->future(growthTasksProvider));
    testing::awaitTask(container->future(crystalBalanceProvider));
    testing::awaitTask(container->future(crystalRulesProvider));
    // This replaces a process-wide hook. It reports the signed-in user at once, inside the call,
    // and never again, so the empty handle has nothing to stop.
    featureHooks().watchCurrentUser = [](ServiceContainer &, std::function<void(const CurrentUserState &)> callback) {
      callback(CurrentUserState{UserPresence::signedIn, ShellUser{QStringLiteral("u1"), QStringLiteral("用户"), {}}});
      return WatchHandle();
    };
  }
};

// Built on first use and shared by both benchmarks, so the task list left by the last rebuild
// round stays for whatever runs next.
WarmWelfare &warm() {
  static WarmWelfare *w = new WarmWelfare;
  return *w;
}

// The page lives inside the loop body, so each timed iteration includes its destruction.
void welfarePageBuild(benchmark::State &state) {
  WarmWelfare &w = warm();
  for (auto _ : state) {
    WelfarePage page(*w.container, nullptr, w.clock, w.clock);
    benchmark::DoNotOptimize(page.buildCount());
  }
}
BENCHMARK(welfarePageBuild)->Unit(benchmark::kMillisecond);

void welfarePageRebuildAfterTaskChange(benchmark::State &state) {
  WarmWelfare &w = warm();
  WelfarePage page(*w.container, nullptr, w.clock, w.clock);
  page.resize(760, 900);
  int round = 0;
  for (auto _ : state) {
    // The new list, its fetch and the events they queue are handled while the clock stands still,
    // which leaves rebuildNow alone in the figure.
    state.PauseTiming();
    w.service.state().growth["tasks"] = hundredTasks(++round);
    testing::awaitTask(w.container->refresh(growthTasksProvider));
    QApplication::processEvents();
    state.ResumeTiming();
    page.rebuildNow();
  }
}
BENCHMARK(welfarePageRebuildAfterTaskChange)->Unit(benchmark::kMillisecond);

}  // namespace
