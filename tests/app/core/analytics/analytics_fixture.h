#pragma once

// One analytics stack over the real parts: a SQLite file in a temporary folder, the API client talking
// to the fake service on 127.0.0.1, a session store over in-memory secrets and virtual time.

#include "app/core/analytics/analytics_api.h"
#include "app/core/analytics/analytics_queue.h"
#include "app/core/analytics/analytics_store.h"
#include "app/core/analytics/analytics_tracker.h"
#include "app/core/analytics/analytics_uploader.h"
#include "app/core/analytics/consented_analytics.h"
#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"
#include "app/core/config/remote_config.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/analytics_repository.h"
#include "app/data/app_database.h"
#include "app/data/daos/analytics_dao.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace ovra::testing {

// The app's side: every object the service container would build for analytics, over one database.
struct AnalyticsStack {
  AnalyticsStack(const QString &dbDir, const QString &apiBaseUrl, SessionStore &sessions, FakeClock &clock,
                 std::function<RemoteConfig()> config)
      : database(awaitTask(db::AppDatabase::open(dbDir))),
        client(ApiClient::create(
            ApiClientSettings{apiBaseUrl, std::chrono::milliseconds(5000), std::chrono::milliseconds(5000),
                              std::chrono::milliseconds(5000), QStringLiteral("1.0.0+7"), false},
            [&sessions]() { return sessions.accessToken(); }, nullptr)),
        api(*client),
        repository(database->analyticsDao(), api),
        store(repository),
        uploader(store, repository, sessions, config, clock, clock),
        queue(store, uploader, clock),
        tracker(
            queue, uploader, sessions, QStringLiteral("1.0.0+7"), config, [this]() { return consented; }, clock) {}

  // The container's one-shot flag: true the first time, false ever after.
  bool runOnce() { return !std::exchange(consented, true); }

  std::shared_ptr<db::AppDatabase> database;
  std::unique_ptr<ApiClient> client;
  AnalyticsApi api;
  AnalyticsRepository repository;
  AnalyticsStore store;
  AnalyticsUploader uploader;
  AnalyticsQueue queue;
  bool consented = false;
  AnalyticsTracker tracker;
};

class AnalyticsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_NE(service_.start(), 0);
    logs_ = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::trace, {logs_});
    config_ = RemoteConfig::fromResponse(nlohmann::json::object());
    stack_ = makeStack();
  }
  void TearDown() override {
    // A pass started by a timer may still be finishing its database writes.
    if (stack_) {
      EXPECT_TRUE(waitUntil([this] { return !stack_->uploader.passInFlight(); }));
    }
    stack_.reset();
    AppLogger::configure(LogLevel::info);
  }

  std::unique_ptr<AnalyticsStack> makeStack() {
    return std::make_unique<AnalyticsStack>(dir_.path(), service_.apiBaseUrl(), sessions_, clock_,
                                            [this]() { return config_; });
  }

  // Remote values over the built-in defaults, as a refresh from the service would give them.
  void setRemote(const nlohmann::json &values) { config_ = RemoteConfig::fromResponse(values); }

  void signIn() {
    service_.state().issueTokens();
    awaitTask(sessions_.saveTokens(service_.state().accessToken, service_.state().refreshToken));
  }

  // An event as the tracker would record it, occurring `secondsAgo` before now.
  AnalyticsEvent event(const QString &id, qint64 secondsAgo = 0, int attempts = 0) const {
    AnalyticsEvent e;
    e.eventId = id;
    e.name = QStringLiteral("page_view");
    e.occurredAt = clock_.nowUtc().addSecs(-secondsAgo);
    e.sessionId = QStringLiteral("s-1");
    e.platform = QStringLiteral("linux");
    e.appVersion = QStringLiteral("1.0.0+7");
    e.properties = {{QStringLiteral("tab"), QStringLiteral("home")}};
    e.attempts = attempts;
    return e;
  }

  void store(const std::vector<AnalyticsEvent> &events) {
    for (const auto &e : events) ASSERT_TRUE(awaitTask(stack_->store.insert(e)));
  }

  std::vector<db::AnalyticsEventRow> rows() {
    return stack_->database->runBlocking([](db::Connection &c) {
      return c.selectRows<db::AnalyticsEventRow>(QStringLiteral("SELECT * FROM analytics_events ORDER BY id"));
    });
  }
  std::vector<AnalyticsEvent> pending(int limit = 200) { return awaitTask(stack_->store.pendingBatch(limit)); }

  // Event ids the service has received, in arrival order.
  QStringList receivedIds() const {
    QStringList ids;
    for (const auto &e : service_.state().events) ids.push_back(QString::fromStdString(e.value("eventId", "")));
    return ids;
  }
  int uploadRequests() const { return service_.count("POST", QStringLiteral("/events")); }

  QTemporaryDir dir_;
  FakeService service_;
  MemorySecureStore secrets_;
  SessionStore sessions_{secrets_};
  FakeClock clock_;
  RemoteConfig config_ = RemoteConfig::bundled();
  std::shared_ptr<CapturingLogSink> logs_;
  std::unique_ptr<AnalyticsStack> stack_;
};

}  // namespace ovra::testing
