#include "app/core/app_error.h"
#include "app/core/container/provider_retry_policy.h"
#include "app/core/container/provider_watcher.h"
#include "app/core/container/providers.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"

#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra::container_test {

using std::chrono::milliseconds;

// Counters the builds below write to, reset by the fixture.
struct BuildLog {
  int sourceBuilds = 0;
  int derivedBuilds = 0;
  int cleanups = 0;
  int futureBuilds = 0;
  std::vector<milliseconds> futureBuildTimes;
  std::function<milliseconds()> now;
  int failUntilBuild = 0;
  bool failWithNetwork = true;
};
BuildLog *gLog = nullptr;

const StateProvider<int> counterState{"counterState", [](ProviderRef &) { return 1; }};

const ValueProvider<int> sourceValue{"sourceValue", [](ProviderRef &ref) {
                                       ++gLog->sourceBuilds;
                                       return ref.watch(counterState) * 10;
                                     }};

const ValueProvider<std::string> derivedValue{"derivedValue", [](ProviderRef &ref) {
                                                ++gLog->derivedBuilds;
                                                ref.onDispose([] { ++gLog->cleanups; });
                                                return "v" + std::to_string(ref.watch(sourceValue));
                                              }};

const FutureProvider<int> flakyFuture{"flakyFuture", [](ProviderRef) -> QCoro::Task<int> {
                                        ++gLog->futureBuilds;
                                        gLog->futureBuildTimes.push_back(gLog->now());
                                        if (gLog->futureBuilds <= gLog->failUntilBuild) {
                                          if (gLog->failWithNetwork)
                                            throw NetworkError(AppErrorCode::networkOffline, QStringLiteral("离线"));
                                          throw ValidationError(QStringLiteral("输入有误"));
                                        }
                                        co_return 42;
                                      }};

// Settles on the next turn of the event loop, so its loading state can be seen; fails when asked to.
// Everything it needs is read before it waits: a build whose container went away still ends on a later
// turn, maybe in another test, when this test's log is gone.
const FutureProvider<int> slowFuture{"slowFuture", [](ProviderRef) -> QCoro::Task<int> {
                                       const int build = ++gLog->futureBuilds;
                                       const bool fail = build <= gLog->failUntilBuild;
                                       QTimer turn;
                                       turn.setSingleShot(true);
                                       turn.start(0);
                                       co_await turn;
                                       if (fail) throw ValidationError(QStringLiteral("输入有误"));
                                       co_return build;
                                     }};

const StreamProvider<int> counterStream{"counterStream", [](ProviderRef &ref, StreamSink<int> sink) {
                                          sink.add(ref.watch(counterState));
                                          ref.onDispose([] { ++gLog->cleanups; });
                                        }};

const ValueProvider<int> mustSupply = ValueProvider<int>::mustOverride("mustSupply", "mustSupply 必须在启动时覆盖");

extern const ValueProvider<int> cycleA;
const ValueProvider<int> cycleB{"cycleB", [](ProviderRef &ref) { return ref.watch(cycleA); }};
extern const ValueProvider<int> cycleA{"cycleA", [](ProviderRef &ref) { return ref.watch(cycleB); }};

class ServiceContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = &log;
    log.now = [this] { return milliseconds((clock.now() - start).count() / 1000); };
  }
  void TearDown() override { gLog = nullptr; }

  std::unique_ptr<ServiceContainer> makeContainer(std::vector<ProviderOverride> overrides = {}) {
    ServiceContainer::Options options;
    options.overrides = std::move(overrides);
    options.retryPolicy = providerRetryPolicy;
    options.timers = &clock;
    return std::make_unique<ServiceContainer>(std::move(options));
  }

  BuildLog log;
  testing::FakeClock clock;
  Instant start = clock.now();
};

TEST_F(ServiceContainerTest, ValuesAreBuiltOnceAndWatchersRebuildWhenTheirSourceChanges) {
  auto container = makeContainer();
  EXPECT_EQ(container->read(derivedValue), "v10");
  EXPECT_EQ(container->read(derivedValue), "v10");
  EXPECT_EQ(log.derivedBuilds, 1);

  std::vector<std::string> seen;
  auto subscription = container->listen(derivedValue, [&](const std::string &v) { seen.push_back(v); });

  // A state change travels through the value in between to the listened provider, which rebuilds at
  // once and runs the clean-up of its previous build.
  container->setState(counterState, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"v20"}));
  EXPECT_EQ(log.sourceBuilds, 2);
  EXPECT_EQ(log.derivedBuilds, 2);
  EXPECT_EQ(log.cleanups, 1);

  // Invalidating the middle provider rebuilds it and its watcher, not the state below it.
  container->invalidate(sourceValue);
  EXPECT_EQ(log.sourceBuilds, 3);
  EXPECT_EQ(log.derivedBuilds, 3);
  EXPECT_EQ(seen.size(), 2u);

  // Without a listener, invalidation only drops the value; the next read builds it.
  subscription.reset();
  container->invalidate(derivedValue);
  EXPECT_EQ(log.derivedBuilds, 3);
  EXPECT_EQ(container->read(derivedValue), "v20");
  EXPECT_EQ(log.derivedBuilds, 4);
}

TEST_F(ServiceContainerTest, CleanUpsRunWhenTheContainerGoes) {
  auto container = makeContainer();
  container->read(derivedValue);
  container->read(counterStream);
  container.reset();
  EXPECT_EQ(log.cleanups, 2);
}

struct RetryCase {
  const char *name;
  int failingBuilds;
  bool network;
  std::vector<milliseconds> buildTimes;
  AsyncValue<int>::Status finalStatus;
  bool listenerHearsOutcome;  // false when the first build settles before listen() returns
};

class FutureRetryTest : public ServiceContainerTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(FutureRetryTest, BuildsFollowTheRetryPolicyOnVirtualTime) {
  const auto &param = GetParam();
  log.failUntilBuild = param.failingBuilds;
  log.failWithNetwork = param.network;
  auto container = makeContainer();

  std::vector<AsyncValue<int>::Status> statuses;
  auto subscription = container->listen(flakyFuture, [&](const AsyncValue<int> &v) { statuses.push_back(v.status()); });

  clock.advance(milliseconds(5000));
  EXPECT_EQ(log.futureBuildTimes, param.buildTimes);
  EXPECT_EQ(container->read(flakyFuture).status(), param.finalStatus);
  // Retries stay in loading: listeners hear of the settled outcome once, never of each attempt.
  if (param.listenerHearsOutcome)
    EXPECT_EQ(statuses, std::vector<AsyncValue<int>::Status>{param.finalStatus});
  else
    EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FutureRetryTest,
    ::testing::Values(RetryCase{"SucceedsFirstTime", 0, true, {milliseconds(0)}, AsyncValue<int>::Status::data, false},
                      RetryCase{"NetworkAlwaysFails",
                                99,
                                true,
                                {milliseconds(0), milliseconds(300), milliseconds(900)},
                                AsyncValue<int>::Status::error,
                                true},
                      RetryCase{"NetworkRecoversOnSecondRetry",
                                2,
                                true,
                                {milliseconds(0), milliseconds(300), milliseconds(900)},
                                AsyncValue<int>::Status::data,
                                true},
                      RetryCase{
                          "ValidationFailsOnce", 99, false, {milliseconds(0)}, AsyncValue<int>::Status::error, false}),
    [](const ::testing::TestParamInfo<RetryCase> &info) { return std::string(info.param.name); });

TEST(ProviderRetryPolicyTest, OnlyNetworkAndServerFailuresAreRetriedTwice) {
  struct PolicyCase {
    std::exception_ptr error;
    std::optional<milliseconds> first, second, third;
  };
  const auto thrown = [](AppErrorCode code) {
    try {
      AppError::create(code, QStringLiteral("x"))->raise();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr{};
  };
  const auto network = thrown;
  const PolicyCase cases[] = {
      {network(AppErrorCode::networkOffline), milliseconds(300), milliseconds(600), std::nullopt},
      {network(AppErrorCode::networkTimeout), milliseconds(300), milliseconds(600), std::nullopt},
      {network(AppErrorCode::networkUnreachable), milliseconds(300), milliseconds(600), std::nullopt},
      {thrown(AppErrorCode::serverError), milliseconds(300), milliseconds(600), std::nullopt},
      {std::make_exception_ptr(ValidationError(QStringLiteral("x"))), std::nullopt, std::nullopt, std::nullopt},
      {thrown(AppErrorCode::unauthorized), std::nullopt, std::nullopt, std::nullopt},
      {std::make_exception_ptr(std::runtime_error("plain")), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(providerRetryPolicy(0, c.error), c.first);
    EXPECT_EQ(providerRetryPolicy(1, c.error), c.second);
    EXPECT_EQ(providerRetryPolicy(2, c.error), c.third);
  }
}

TEST_F(ServiceContainerTest, InvalidationDuringARetryDropsTheOldRetryAndStartsAgain) {
  log.failUntilBuild = 1;
  auto container = makeContainer();
  auto subscription = container->listen(flakyFuture, [](const AsyncValue<int> &) {});
  EXPECT_EQ(log.futureBuilds, 1);
  container->invalidate(flakyFuture);  // the pending 300 ms retry belongs to the dropped build
  EXPECT_EQ(log.futureBuilds, 2);
  clock.advance(milliseconds(1000));
  EXPECT_EQ(log.futureBuilds, 2);
  EXPECT_EQ(container->read(flakyFuture).value(), 42);
}

TEST_F(ServiceContainerTest, AReloadOffersTheEarlierOutcomeUntilAnAccountResetForgetsIt) {
  auto container = makeContainer();
  auto subscription = container->listen(slowFuture, [](const AsyncValue<int> &) {});
  const auto settle = [&] {
    for (int i = 0; i < 20 && container->read(slowFuture).isLoading(); ++i) QCoreApplication::processEvents();
    return container->read(slowFuture);
  };
  EXPECT_FALSE(container->read(slowFuture).isReloading());  // the first load has nothing earlier
  EXPECT_EQ(settle().value(), 1);

  container->invalidate(slowFuture);
  auto reloading = container->read(slowFuture);
  ASSERT_TRUE(reloading.isLoading());
  ASSERT_TRUE(reloading.isReloading());
  ASSERT_NE(reloading.previousOrNull(), nullptr);
  EXPECT_EQ(*reloading.previousOrNull(), 1);
  container->invalidate(slowFuture);  // a second refresh before the first settled keeps the same outcome
  EXPECT_EQ(*container->read(slowFuture).previousOrNull(), 1);
  EXPECT_EQ(settle().value(), 3);
  EXPECT_FALSE(container->read(slowFuture).isReloading());

  log.failUntilBuild = 4;
  container->invalidate(slowFuture);
  EXPECT_TRUE(settle().hasError());
  container->invalidate(slowFuture);
  reloading = container->read(slowFuture);
  EXPECT_TRUE(reloading.isReloading());
  EXPECT_EQ(reloading.previousOrNull(), nullptr);
  EXPECT_TRUE(reloading.previousError());

  container->reset(slowFuture);
  reloading = container->read(slowFuture);
  EXPECT_TRUE(reloading.isLoading());
  EXPECT_FALSE(reloading.isReloading());
  EXPECT_EQ(reloading.previousOrNull(), nullptr);
  // The builds still on their way end here, not with the process.
  EXPECT_EQ(settle().value(), 6);
}

TEST_F(ServiceContainerTest, RefreshAwaitsTheNewValue) {
  auto container = makeContainer();
  EXPECT_EQ(container->read(flakyFuture).value(), 42);
  int value = 0;
  ASSERT_NO_THROW(value = testing::awaitTask(container->refresh(flakyFuture), 60000));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(log.futureBuilds, 2);
}

// The value changes twice in one turn of the event loop (an account reset drops it, a read starts it again,
// another reset drops that) and the task that awaited it is dropped meanwhile, as a user-scoped reset does:
// the wait ends once, from the event loop, and the value built afterwards settles it.
TEST_F(ServiceContainerTest, AFutureAwaitedAcrossTwoChangesInOneTurnEndsOnceWithTheLaterValue) {
  auto container = makeContainer();
  ASSERT_TRUE(container->read(slowFuture).isLoading());
  auto outcome = std::make_shared<std::optional<int>>();
  auto collect = [](QCoro::Task<int> task, std::shared_ptr<std::optional<int>> out) -> QCoro::Task<void> {
    const int value = co_await std::move(task);
    out->emplace(value);
  };
  auto task = collect(container->future(slowFuture), outcome);
  container->reset(slowFuture);
  ASSERT_TRUE(container->read(slowFuture).isLoading());
  container->reset(slowFuture);
  task = QCoro::Task<void>();
  EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, 5000));
  EXPECT_EQ(*outcome, 3);  // builds one and two were dropped by the resets
  QCoreApplication::processEvents();
}

// The container goes while a task awaits one of its values (the app closing under an unread count that
// waits for the signed-in user): the task ends with the container's failure, it is not left waiting.
TEST_F(ServiceContainerTest, AFutureAwaitedWhenItsContainerGoesEndsWithAFailure) {
  auto container = makeContainer();
  auto outcome = std::make_shared<std::optional<std::string>>();
  auto collect = [](QCoro::Task<int> task, std::shared_ptr<std::optional<std::string>> out) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
      out->emplace("settled");
    } catch (const std::exception &error) {
      out->emplace(error.what());
    }
  };
  auto task = collect(container->future(slowFuture), outcome);
  container.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, 5000));
  EXPECT_EQ(outcome->value_or(""), "service container went away");
}

TEST_F(ServiceContainerTest, StreamValuesFollowTheirSourceAndEndTheOldSubscription) {
  auto container = makeContainer();
  std::vector<int> seen;
  auto subscription = container->listen(counterStream, [&](const AsyncValue<int> &v) { seen.push_back(v.value()); });
  EXPECT_EQ(container->read(counterStream).value(), 1);
  container->setState(counterState, 5);
  EXPECT_EQ(container->read(counterStream).value(), 5);
  EXPECT_EQ(seen, (std::vector<int>{5}));
  EXPECT_EQ(log.cleanups, 1);
}

TEST_F(ServiceContainerTest, StartUpOverridesSupplyFixedValuesAndMissingOnesNameThemselves) {
  auto bare = makeContainer();
  try {
    bare->read(mustSupply);
    FAIL() << "expected the missing override to raise";
  } catch (const MissingOverrideError &error) {
    EXPECT_EQ(error.message(), QStringLiteral("mustSupply 必须在启动时覆盖"));
  }

  auto container = makeContainer({mustSupply.overrideWith(7)});
  EXPECT_EQ(container->read(mustSupply), 7);
  container->invalidate(mustSupply);
  EXPECT_EQ(container->read(mustSupply), 7);
}

TEST_F(ServiceContainerTest, ADependencyCycleIsReportedInsteadOfRecursingForever) {
  auto container = makeContainer();
  EXPECT_THROW(container->read(cycleA), std::logic_error);
}

TEST_F(ServiceContainerTest, APageWatcherRebuildsItsPageUntilThePageGoes) {
  auto container = makeContainer();
  int rebuilds = 0;
  auto page = std::make_unique<QWidget>();
  auto *watcher = new ProviderWatcher(*container, page.get(), [&] { ++rebuilds; });
  EXPECT_EQ(watcher->watch(derivedValue), "v10");
  EXPECT_EQ(watcher->watch(counterState), 1);

  container->setState(counterState, 3);
  EXPECT_GE(rebuilds, 1);
  const int afterChange = rebuilds;

  page.reset();
  container->setState(counterState, 4);
  EXPECT_EQ(rebuilds, afterChange);
  // Nothing listens any more, so the derived value is dropped, not rebuilt, until it is read again.
  const int builds = log.derivedBuilds;
  container->setState(counterState, 5);
  EXPECT_EQ(log.derivedBuilds, builds);
}

}  // namespace ovra::container_test
