#include "app/shell/boot/boot_screen.h"
#include "app/core/capturing_log_sink.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/router/app_router.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::boot_test {

using std::chrono::milliseconds;

class BootScreenTest : public ::testing::Test {
 protected:
  void TearDown() override { AppLogger::configure(LogLevel::info); }

  BootstrapEnvironment environment() {
    BootstrapEnvironment env;
    const QString root = dir.path();
    env.storageRoot = [root] { return root; };
    env.timers = &clock;
    return env;
  }
  std::unique_ptr<BootScreen> start(BootstrapEnvironment env) {
    AppConfig config;
    return std::make_unique<BootScreen>(config, std::move(env), clock, clock);
  }
  // The database opens on its own worker: real time passes for it, virtual time does not.
  bool waitForLog(const QString &message) {
    return testing::waitUntil([&] {
      for (const auto &sink : AppLogger::sinks()) {
        if (auto *capture = dynamic_cast<CapturingLogSink *>(sink.get()); capture && capture->contains(message))
          return true;
      }
      return false;
    });
  }
  void captureLogs() {
    // The bootstrap has put the day's log file in place by now (it runs up to the database open
    // inside the constructor); the capture joins it.
    auto sinks = AppLogger::sinks();
    sinks.erase(sinks.begin());  // the developer log, which configure() puts first again
    sinks.push_back(capture);
    AppLogger::configure(LogLevel::debug, sinks);
  }

  QTemporaryDir dir;
  testing::FakeClock clock;
  std::shared_ptr<CapturingLogSink> capture = std::make_shared<CapturingLogSink>();
};

QCoro::Task<std::shared_ptr<db::AppDatabase>> openSlowly(TimerSource *timers, QString folder) {
  co_await sleepFor(*timers, milliseconds(2000));
  co_return co_await db::AppDatabase::open(folder);
}

TEST_F(BootScreenTest, TheAppNeverShowsSoonerThan700MillisecondsAndTheSplashGoesTwoFramesLater) {
  auto env = environment();
  auto screen = start(std::move(env));
  captureLogs();
  ASSERT_TRUE(waitForLog(QStringLiteral("bootstrap completed")));
  EXPECT_FALSE(screen->isReady());
  EXPECT_TRUE(screen->splashShown());

  clock.advance(milliseconds(699));
  EXPECT_FALSE(screen->isReady());
  clock.advance(milliseconds(1));
  ASSERT_TRUE(screen->isReady());
  ASSERT_NE(screen->content(), nullptr);
  EXPECT_EQ(screen->content()->objectName(), QStringLiteral("routed_app"));
  EXPECT_TRUE(screen->splashShown());  // the app's first frames are drawn under the splash

  clock.advance(milliseconds(40));
  EXPECT_FALSE(screen->splashShown());

  // The routed app starts at home inside the shell.
  auto router = screen->container()->read(appRouterProvider);
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/home"));
  EXPECT_TRUE(capture->contains(QStringLiteral("legal consent pending: device sync and analytics deferred")));
}

TEST_F(BootScreenTest, ABootstrapSlowerThanTheFloorShowsTheAppAtOnce) {
  auto env = environment();
  TimerSource *timers = &clock;
  env.openDatabase = [timers](QString folder) { return openSlowly(timers, folder); };
  auto screen = start(std::move(env));
  captureLogs();
  clock.advance(milliseconds(2000));
  ASSERT_TRUE(waitForLog(QStringLiteral("bootstrap completed")));
  // No extra wait: the bootstrap took longer than the floor.
  QCoreApplication::processEvents();
  EXPECT_TRUE(screen->isReady());
}

QCoro::Task<std::shared_ptr<db::AppDatabase>> handOver(std::shared_ptr<db::AppDatabase> database) {
  co_return database;
}
QCoro::Task<void> noStep(ServiceContainer &) { co_return; }
QCoro::Task<bool> notConsented(ServiceContainer &) { co_return false; }

// The bootstrap starts before the splash is built: one that ends at once (every step done without a
// wait, the floor already past) places the app first, and the splash still covers its first frames.
TEST_F(BootScreenTest, ABootstrapThatEndsAtOnceStillShowsTheSplashOverTheFirstFrames) {
  auto database = testing::awaitTask(db::AppDatabase::open(dir.path()));
  auto env = environment();
  testing::FakeClock *fake = &clock;
  env.openDatabase = [database, fake](QString) {
    fake->advance(milliseconds(700));
    return handOver(database);
  };
  for (auto *step : {&env.steps.loadCachedConfig, &env.steps.restoreSettings, &env.steps.loadMembershipHint,
                     &env.steps.loadRewardLedger, &env.steps.restoreAccelerationState})
    *step = noStep;
  env.steps.warmUpVault = [](ServiceContainer &) {};
  env.steps.ensureConsent = notConsented;
  env.steps.startConsentedServices = [](ServiceContainer &) {};
  auto screen = start(std::move(env));
  ASSERT_TRUE(screen->isReady());
  ASSERT_NE(screen->content(), nullptr);
  EXPECT_EQ(screen->content()->objectName(), QStringLiteral("routed_app"));
  EXPECT_TRUE(screen->splashShown());
  auto *splash = screen->findChild<QWidget *>(QStringLiteral("splash_page"));
  ASSERT_NE(splash, nullptr);
  const QList<QWidget *> layers = screen->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
  EXPECT_EQ(layers.indexOf(splash), layers.size() - 1);  // on top of the app

  clock.advance(milliseconds(40));
  EXPECT_FALSE(screen->splashShown());
}

TEST_F(BootScreenTest, ADatabaseThatCannotOpenEndsInTheStartUpErrorScreenWithItsText) {
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("db")));
  QFile corrupt(QDir(dir.path()).filePath(QStringLiteral("db/ovra.sqlite")));
  ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
  corrupt.write(QByteArray(8192, 'x'));
  corrupt.close();

  auto screen = start(environment());
  captureLogs();
  ASSERT_TRUE(waitForLog(QStringLiteral("bootstrap failed")));
  EXPECT_FALSE(screen->isReady());
  clock.advance(milliseconds(700));
  ASSERT_TRUE(screen->isReady());
  EXPECT_EQ(screen->container(), nullptr);
  ASSERT_EQ(screen->content()->objectName(), QStringLiteral("startup_error_app"));
  const auto *message = screen->content()->findChild<QLabel *>(QStringLiteral("startup_error_message"));
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(message->text().isEmpty());
  EXPECT_EQ(screen->content()->findChild<QLabel *>(QStringLiteral("startup_error_title"))->text(),
            QStringLiteral("应用初始化失败"));

  const auto reported = capture->find(QStringLiteral("database failed"));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported.front().level, LogLevel::warning);
  const auto fatal = capture->find(QStringLiteral("bootstrap failed"), QStringLiteral("bootstrap"));
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal.front().level, LogLevel::fatal);
}

TEST_F(BootScreenTest, AClosedBootScreenDropsTheResult) {
  auto screen = start(environment());
  captureLogs();
  ASSERT_TRUE(waitForLog(QStringLiteral("bootstrap completed")));
  screen.reset();
  clock.advance(milliseconds(1000));  // nothing left to show, and nothing crashes
  SUCCEED();
}

}  // namespace ovra::boot_test
