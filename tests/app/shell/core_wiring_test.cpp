#include "app/account/ui/pages/account_hooks.h"
#include "app/core/container/deferred_secure_store.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/core_providers.h"
#include "app/data/dao_config_cache_store.h"
#include "app/shell/boot/bootstrap.h"
#include "app/shell/consent/consented_startup.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "shell_test_support.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/fake_service.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::core_wiring_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Opens the database the way the app does, after writing what an earlier run would have left in it.
QCoro::Task<std::shared_ptr<db::AppDatabase>> openPrepared(QString folder, bool consent, qint64 cachedConfigVersion) {
  auto database = co_await db::AppDatabase::open(folder);
  if (consent)
    co_await database->localSettingsDao().upsert(QStringLiteral("legal.consent.version"),
                                                 QStringLiteral("2026-10-31.3"), QDateTime::currentDateTime());
  if (cachedConfigVersion > 0) {
    const nlohmann::json payload = {{"schemaVersion", cachedConfigVersion},
                                    {"publishedAt", "2026-12-01T00:00:00.000Z"},
                                    {"values", nlohmann::json::object()}};
    DaoConfigCacheStore cache(database->configsDao());
    ConfigCacheRow row{cachedConfigVersion, QString::fromStdString(payload.dump()), QDateTime::currentDateTime()};
    co_await cache.writeClientRow(std::move(row));
  }
  co_return database;
}

class CoreWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session refresh of the start-up sync and of a 401 is the account's.
    installAccountHooks(*hooks);
    ASSERT_TRUE(dir.isValid());
    service.state().issueTokens();
    service.state().configVersion = 7;
    ASSERT_NE(service.start(), 0);
    auto memory = std::make_shared<DeferredSecureStore>([] {
      return []() -> QCoro::Task<std::unique_ptr<SecureStore>> { co_return std::make_unique<MemorySecureStore>(); }();
    });
    secrets = memory;
    // A stored login session, as a previous sign-in leaves it.
    QCoro::waitFor(secrets->write(QStringLiteral("auth_token"), service.state().accessToken));
    QCoro::waitFor(secrets->write(QStringLiteral("auth_refresh_token"), service.state().refreshToken));
  }

  // Services still finishing detached work run on this fixture's clock: they end first.
  void TearDown() override {
    EXPECT_TRUE(waitUntil([] { return servicesStillRetiring() == 0; }));
  }

  std::shared_ptr<ServiceContainer> boot(bool consent, qint64 cachedConfigVersion = 0) {
    AppConfig config;
    config.apiBaseUrl = service.apiBaseUrl();
    config.clientVersion = QStringLiteral("1.4.0");
    BootstrapEnvironment env;
    const QString root = dir.path();
    env.storageRoot = [root] { return root; };
    env.timers = &clock;
    env.openDatabase = [consent, cachedConfigVersion](QString folder) {
      return openPrepared(std::move(folder), consent, cachedConfigVersion);
    };
    env.overrides.push_back(appClockProvider.overrideWith(&clock));
    env.overrides.push_back(appTimerSourceProvider.overrideWith(&clock));
    env.overrides.push_back(secureStoreProvider.overrideWith(secrets));
    auto [container, error] = shell_test::waitResult(Bootstrap::run(config, std::move(env)));
    EXPECT_FALSE(error);
    return container.value_or(nullptr);
  }

  // Real time passes for the socket and the database worker; virtual time moves the app's timers.
  bool waitUntil(const std::function<bool()> &done, bool advanceClock = false) {
    return testing::waitUntil(done, 10000, [&] {
      if (advanceClock) clock.advance(seconds(1));
    });
  }

  QStringList uploadedEventNames() const {
    QStringList names;
    for (const auto &event : service.state().events) names << QString::fromStdString(event.value("name", ""));
    return names;
  }

  ScopedFeatureHooks hooks;
  QTemporaryDir dir;
  testing::FakeClock clock;
  testing::FakeService service;
  std::shared_ptr<SecureStore> secrets;
};

TEST_F(CoreWiringTest, ConsentedStartTracksLaunchAndSyncsConfigSessionAndDevice) {
  auto container = boot(true);
  ASSERT_TRUE(container);
  EXPECT_TRUE(container->read(consentedStartFlag));

  // Configuration, then session refresh, then device register and heartbeat with the refreshed token.
  ASSERT_TRUE(waitUntil([&] { return service.count("POST", "/device/heartbeat") == 1; }));
  EXPECT_EQ(service.count("GET", "/config"), 1);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1);
  EXPECT_EQ(service.count("POST", "/device/register"), 1);
  EXPECT_EQ(service.state().devices.size(), 1u);
  // The watched configuration follows the service's accepted snapshot.
  ASSERT_TRUE(waitUntil([&] { return container->read(remoteConfigProvider).version() == 7; }));
  EXPECT_EQ(container->read(configServiceProvider)->current().source(), ConfigSource::remote);

  // The queue flushes 5 s (virtual) after the events are stored.
  ASSERT_TRUE(waitUntil([&] { return uploadedEventNames().size() >= 2; }, true));
  EXPECT_EQ(uploadedEventNames(), (QStringList{QStringLiteral("app_start"), QStringLiteral("app_open")}));

  // A later start (a login submit) in the same container does nothing again.
  shell::Startup::startConsentedServices(*container);
  for (int i = 0; i < 10; ++i) {
    clock.advance(seconds(1));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(uploadedEventNames().size(), 2);
  EXPECT_EQ(service.count("GET", "/config"), 1);

  // An unauthorised answer refreshes through the hook the auth service filled.
  service.script("GET", "/user/profile", testing::unauthorizedReply());
  auto client = container->read(apiClientProvider);
  auto [profile, error] = shell_test::waitResult(client->get(QStringLiteral("/user/profile")));
  EXPECT_FALSE(error);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 2);
}

TEST_F(CoreWiringTest, WithoutConsentNothingIsSentAndTheCachedConfigIsCurrent) {
  auto container = boot(false, 5);
  ASSERT_TRUE(container);
  EXPECT_FALSE(container->read(consentedStartFlag));
  EXPECT_EQ(container->read(configServiceProvider)->current().version(), 5);
  EXPECT_EQ(container->read(configServiceProvider)->current().source(), ConfigSource::cache);
  EXPECT_EQ(container->read(remoteConfigProvider).version(), 5);

  container->read(analyticsTrackerProvider)->track(QStringLiteral("app_open"));
  for (int i = 0; i < 10; ++i) {
    clock.advance(seconds(1));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // One round trip of our own: anything started earlier would have reached the service by its answer.
  auto client = container->read(apiClientProvider);
  auto [profile, error] = shell_test::waitResult(client->get(QStringLiteral("/user/profile")));
  EXPECT_FALSE(error);
  EXPECT_EQ(service.received().size(), 1);
  EXPECT_TRUE(service.state().events.empty());
}

}  // namespace ovra::core_wiring_test
