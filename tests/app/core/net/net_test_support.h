#pragma once

#include <gtest/gtest.h>

#include "app/core/capturing_log_sink.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/server_sync_steps.h"
#include "app/core/net/session_refresh_bridge.h"
#include "app/core/net/session_store.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

namespace ovra::nettest {

// A client wired as the app wires it (headers → refresh → log) against a real fake service, with the
// secrets in memory and every log record captured.
class ServiceFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_NE(service.start(), 0u);
    sink = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::debug, {sink});
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.2.0+5");
    settings.connectTimeout = requestTimeout();
    settings.sendTimeout = requestTimeout();
    settings.receiveTimeout = requestTimeout();
    rebuildClient();
  }
  void TearDown() override { AppLogger::configure(LogLevel::info, {}); }
  // Short, so tests of time-outs stay quick; fixtures with slower work lengthen it.
  virtual std::chrono::milliseconds requestTimeout() const { return std::chrono::milliseconds(800); }

  void rebuildClient()
  {
    client = ApiClient::create(settings, [this] { return session.accessToken(); }, refreshBridge());
  }
  // The bridge the client asks for a refresh on a 401; fixtures without a refresh give none.
  virtual SessionRefreshBridge *refreshBridge() { return &bridge; }

  // Signs in on both sides: the service issues tokens, the app stores them.
  void signIn(const QString &userId = QStringLiteral("u-1"))
  {
    service.state().issueTokens();
    testing::awaitTask(session.saveTokens(service.state().accessToken, service.state().refreshToken));
    testing::awaitTask(session.setCurrentUserId(userId));
  }

  // Makes the stored access token stale: the service has moved on to a new one.
  void expireAccessToken() { service.state().accessToken = QStringLiteral("access-rotated-by-service"); }

  AppErrorPtr failureOf(QCoro::Task<nlohmann::json> call)
  {
    try {
      testing::awaitTask(std::move(call));
    } catch (const AppError &error) {
      return error.clone();
    }
    return nullptr;
  }

  // Every text that reached the log, for checks that no secret is in it.
  QString everythingLogged() const
  {
    QString all;
    for (const LogRecord &record : sink->records()) {
      all += record.message + QLatin1Char('\n') + QString::fromStdString(record.data.dump()) + QLatin1Char('\n')
          + record.error.text() + QLatin1Char('\n') + record.stackTrace + QLatin1Char('\n');
    }
    return all;
  }

  testing::FakeService service;
  std::shared_ptr<CapturingLogSink> sink;
  // Shared, so a service container can hold the same store (its provider takes a shared one).
  std::shared_ptr<MemorySecureStore> secretStore = std::make_shared<MemorySecureStore>();
  MemorySecureStore &secrets = *secretStore;
  SessionStore session{secrets};
  SessionRefreshBridge bridge;
  ApiClientSettings settings;
  std::unique_ptr<ApiClient> client;
};

}  // namespace ovra::nettest
