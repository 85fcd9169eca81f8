#pragma once

// A container booted the way the app boots: the real bootstrap over a temporary folder and database,
// the fake service on loopback, an in-memory secret store and the fake clock.

#include "app/account/domain/rights/entitlement_work.h"
#include "app/core/capturing_log_sink.h"
#include "app/core/container/deferred_secure_store.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/core_providers.h"
#include "app/data/daos/analytics_dao.h"
#include "app/shell/boot/bootstrap.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/shell_test_support.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/fake_service.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace ovra::shell_test {

// The feature hooks at their defaults for one test; a test replaces the hooks it drives.
using ScopedHooks = ScopedFeatureHooks;

class BootedAppTest : public ::testing::Test {
 protected:
  struct Start {
    std::optional<QString> consentVersion;  // none: nothing stored
    bool session = false;                   // a stored login session
  };

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    service.state().issueTokens();
    ASSERT_NE(service.start(), 0);
    secrets = std::make_shared<DeferredSecureStore>([] {
      return []() -> QCoro::Task<std::unique_ptr<SecureStore>> { co_return std::make_unique<MemorySecureStore>(); }();
    });
    logs = std::make_shared<CapturingLogSink>();
  }

  std::shared_ptr<ServiceContainer> boot(Start start) {
    if (start.session) {
      QCoro::waitFor(secrets->write(QStringLiteral("auth_token"), service.state().accessToken));
      QCoro::waitFor(secrets->write(QStringLiteral("auth_refresh_token"), service.state().refreshToken));
    }
    AppConfig config;
    config.apiBaseUrl = service.apiBaseUrl();
    config.clientVersion = QStringLiteral("1.4.2+37");
    BootstrapEnvironment env;
    const QString root = dir.path();
    env.storageRoot = [root] { return root; };
    env.timers = &clock;
    const auto version = start.consentVersion;
    env.openDatabase = [version](QString folder) -> QCoro::Task<std::shared_ptr<db::AppDatabase>> {
      auto database = co_await db::AppDatabase::open(folder);
      if (version)
        co_await database->localSettingsDao().upsert(QStringLiteral("legal.consent.version"), *version,
                                                     QDateTime::currentDateTime());
      co_return database;
    };
    // The standard consent step, with the log capture attached first (the bootstrap has just set
    // the log outputs to the day's file).
    auto capture = logs;
    env.steps.ensureConsent = [capture](ServiceContainer &container) {
      AppLogger::configure(LogLevel::debug, {capture});
      return BootstrapSteps::standard().ensureConsent(container);
    };
    env.overrides.push_back(appClockProvider.overrideWith(&clock));
    env.overrides.push_back(appTimerSourceProvider.overrideWith(&clock));
    env.overrides.push_back(secureStoreProvider.overrideWith(secrets));
    auto [container, error] = waitResult(Bootstrap::run(config, std::move(env)));
    EXPECT_FALSE(error);
    if (container && *container && (*container)->read(consentedStartFlag)) expectStartupSync = true;
    return container.value_or(nullptr);
  }

  // The consented start's server sync runs detached against this fixture's clock and service: a test
  // ends only once it has finished.
  void TearDown() override {
    if (expectStartupSync) {
      EXPECT_TRUE(waitUntil([&] { return logs->contains(QStringLiteral("startup sync finished")); }));
    }
    // Entitlement computations that pages started go on after their container and then read this
    // fixture's clock; its timers bound their wait for the first statement, so time moves until they end.
    EXPECT_TRUE(waitUntil([] { return entitlementComputationsRunning() == 0; }, true));
    // Services still finishing detached work run on this fixture's clock: they end first.
    EXPECT_TRUE(waitUntil([] { return servicesStillRetiring() == 0; }));
  }

  // Real time passes for the socket and the database worker; virtual time moves the app's timers.
  bool waitUntil(const std::function<bool()> &done, bool advanceClock = false) {
    return testing::waitUntil(done, 10000, [&] {
      if (advanceClock) clock.advance(std::chrono::seconds(1));
    });
  }
  void settle(int rounds = 10, std::chrono::milliseconds step = std::chrono::seconds(1)) {
    for (int i = 0; i < rounds; ++i) {
      clock.advance(step);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
  }

  QStringList uploadedEventNames() const {
    QStringList names;
    for (const auto &event : service.state().events) names << QString::fromStdString(event.value("name", ""));
    return names;
  }
  // The events stored in the analytics table and not yet uploaded, oldest first (with their properties).
  std::vector<db::PendingAnalyticsEvent> storedEvents(ServiceContainer &container) {
    auto database = container.read(appDatabaseProvider);
    auto [events, error] = waitResult(database->analyticsDao().pendingEvents(10000));
    return events.value_or(std::vector<db::PendingAnalyticsEvent>{});
  }
  // Every event the tracker recorded: uploaded ones and those still waiting in the table (an event
  // uploaded but not yet marked counts once).
  QStringList recordedEventNames(ServiceContainer &container) {
    QStringList names;
    QSet<QString> ids;
    for (const auto &event : service.state().events) {
      ids.insert(QString::fromStdString(event.value("eventId", "")));
      names << QString::fromStdString(event.value("name", ""));
    }
    for (const auto &event : storedEvents(container))
      if (!ids.contains(event.event.id)) names << event.event.name;
    return names;
  }
  std::optional<QString> storedSetting(ServiceContainer &container, const QString &key) {
    auto [all, error] = waitResult(container.read(settingsRepositoryProvider)->readAll());
    if (error || !all || !all->isSuccess() || !all->value().contains(key)) return std::nullopt;
    return all->value().value(key);
  }

  QTemporaryDir dir;
  testing::FakeClock clock;
  testing::FakeService service;
  std::shared_ptr<SecureStore> secrets;
  std::shared_ptr<CapturingLogSink> logs;
  bool expectStartupSync = false;
};

}  // namespace ovra::shell_test
