#pragma once
// The service and database under most of the app's tests: the fake service on a real loopback socket, the
// app's API client wired as the app wires it (headers → refresh → log), the session over secrets held in
// memory, a real SQLite file in a temporary folder, and every log record captured.
//
//   class MessagesFixture : public testing::ServiceStack {
//     void SetUp() override {
//       ServiceStack::SetUp();                  // service, client, log capture
//       openDatabase();                         // when the suite needs the database
//       settings.clientVersion = ...; rebuildClient();   // when it needs other client settings
//     }
//   };

#include "app/core/app_error.h"
#include "app/core/app_logger.h"
#include "app/core/capturing_log_sink.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_refresh_bridge.h"
#include "app/core/net/session_store.h"
#include "app/data/app_database.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace ovra::testing {

class ServiceStack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(service.start(), 0u);
    sink = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::debug, {sink});
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.2.0+5");
    if (const auto timeout = requestTimeout(); timeout.count() > 0) {
      settings.connectTimeout = timeout;
      settings.sendTimeout = timeout;
      settings.receiveTimeout = timeout;
    }
    rebuildClient();
  }
  void TearDown() override { AppLogger::configure(LogLevel::info, {}); }

  // Short, so tests of time-outs stay quick; fixtures with slower work lengthen it, and zero keeps the
  // client's own defaults.
  virtual std::chrono::milliseconds requestTimeout() const { return std::chrono::milliseconds(800); }
  // The bridge the client asks for a refresh on a 401; fixtures without a refresh give none.
  virtual SessionRefreshBridge *refreshBridge() { return &bridge; }

  // A new client over the current settings (after a fixture or test changed them).
  void rebuildClient() {
    client = ApiClient::create(
        settings, [this] { return session.accessToken(); }, refreshBridge());
  }

  // Opens the app's database in the temporary folder.
  void openDatabase() { database = awaitTask(db::AppDatabase::open(dir.path())); }

  // Signs in on both sides: the service issues tokens, the app stores them and the user id.
  void signIn(const QString &userId = QStringLiteral("u-1")) {
    service.state().issueTokens();
    awaitTask(session.saveTokens(service.state().accessToken, service.state().refreshToken));
    awaitTask(session.setCurrentUserId(userId));
  }

  // Makes the stored access token stale: the service has moved on to a new one.
  void expireAccessToken() { service.state().accessToken = QStringLiteral("access-rotated-by-service"); }

  AppErrorPtr failureOf(QCoro::Task<nlohmann::json> call) {
    try {
      awaitTask(std::move(call));
    } catch (const AppError &error) {
      return error.clone();
    }
    return nullptr;
  }

  // How many captured records carry this message.
  int logged(const QString &message) const { return int(sink->find(message).size()); }

  // Every text that reached the log, for checks that no secret is in it.
  QString everythingLogged() const {
    QString all;
    for (const LogRecord &record : sink->records()) {
      all += record.message + QLatin1Char('\n') + QString::fromStdString(record.data.dump()) + QLatin1Char('\n') +
             record.error.text() + QLatin1Char('\n') + record.stackTrace + QLatin1Char('\n');
    }
    return all;
  }

  QTemporaryDir dir;
  FakeService service;
  std::shared_ptr<CapturingLogSink> sink;
  // Shared, so a service container or a service that keeps them can hold the same store and session.
  std::shared_ptr<MemorySecureStore> secretStore = std::make_shared<MemorySecureStore>();
  MemorySecureStore &secrets = *secretStore;
  std::shared_ptr<SessionStore> sessionStore = std::make_shared<SessionStore>(secrets);
  SessionStore &session = *sessionStore;
  SessionRefreshBridge bridge;
  ApiClientSettings settings;
  std::unique_ptr<ApiClient> client;
  std::shared_ptr<db::AppDatabase> database;
};

}  // namespace ovra::testing
