#pragma once

#include "app/account/auth/auth_service.h"
#include "app/core/capturing_log_sink.h"
#include "app/core/net/memory_secure_store.h"
#include "app/data/app_database.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::auth_test {

// The account's services wired as the app wires them, over a real SQLite file in a temporary folder,
// the fake service on a real socket and secrets in memory; every log record is captured.
class AuthFixture : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(service.start(), 0u);
    sink = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::debug, {sink});
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.2.0+5");
    settings.connectTimeout = requestTimeout();
    settings.sendTimeout = requestTimeout();
    settings.receiveTimeout = requestTimeout();
    client = ApiClient::create(settings, [this] { return session.accessToken(); }, &bridge);
    database = testing::awaitTask(db::AppDatabase::open(dir.path()));
    repository = std::make_unique<AccountRepository>(*database, AuthApi(*client), session);
    auth = std::make_unique<AuthService>(*repository, session, settings.clientVersion);
    auth->connectBridge(bridge);
    QObject::connect(auth.get(), &AuthService::statusChanged,
                     [this](SessionRefreshStatus status) { statuses.push_back(status); });
  }
  void TearDown() override { AppLogger::configure(LogLevel::info, {}); }
  // Generous on a loaded machine; tests of time-outs shorten it.
  virtual std::chrono::milliseconds requestTimeout() const { return std::chrono::milliseconds(8000); }

  // Scripts the next login answer.
  void answerLogin(const nlohmann::json &answer) { service.script("POST", "/auth/login", testing::FakeReply::json(200, answer)); }

  // Signs in on both sides: the service issues tokens, the app stores them.
  void signIn()
  {
    service.state().issueTokens();
    testing::awaitTask(session.saveTokens(service.state().accessToken, service.state().refreshToken));
    testing::awaitTask(session.setCurrentUserId(QStringLiteral("u-1")));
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

  int logged(const QString &tag, const QString &message) const
  {
    int count = 0;
    for (const LogRecord &record : sink->records())
      count += record.tag == tag && record.message == message;
    return count;
  }

  std::optional<QString> secret(const char *key) const
  {
    const auto it = secrets.entries().find(QString::fromLatin1(key));
    return it == secrets.entries().end() ? std::nullopt : std::optional<QString>(*it);
  }

  QTemporaryDir dir;
  testing::FakeService service{testing::FakeServiceState{}};
  std::shared_ptr<CapturingLogSink> sink;
  MemorySecureStore secrets;
  SessionStore session{secrets};
  SessionRefreshBridge bridge;
  ApiClientSettings settings;
  std::unique_ptr<ApiClient> client;
  std::shared_ptr<db::AppDatabase> database;
  std::unique_ptr<AccountRepository> repository;
  std::unique_ptr<AuthService> auth;
  std::vector<SessionRefreshStatus> statuses;
};

}  // namespace ovra::auth_test
