#pragma once

#include "app/core/capturing_log_sink.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_refresh_bridge.h"
#include "app/core/net/session_store.h"
#include "app/data/app_database.h"
#include "app/data/daos/messages_dao.h"
#include "app/messages/domain/message_repository.h"
#include "app/messages/domain/message_service.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::messages_test {

// The message services as the app wires them: a real SQLite file in a temporary folder, the fake service
// on a real socket, the session in memory and virtual time; every log record is captured.
class MessagesFixture : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(service.start(), 0u);
    sink = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::debug, {sink});
    ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.4.0+120");
    client = ApiClient::create(settings, [this] { return session.accessToken(); }, &bridge);
    database = testing::awaitTask(db::AppDatabase::open(dir.path()));
    api = std::make_unique<MessagesApi>(*client);
    repository = std::make_unique<MessageRepository>(database->messagesDao(), *api, session, clock);
    messages = std::make_unique<MessageService>(*repository);
  }
  void TearDown() override { AppLogger::configure(LogLevel::info, {}); }

  void signIn(const QString &userId = QStringLiteral("u-1"))
  {
    service.state().issueTokens();
    testing::awaitTask(session.saveTokens(service.state().accessToken, service.state().refreshToken));
    testing::awaitTask(session.setCurrentUserId(userId));
  }

  // A message object as the service sends it.
  static nlohmann::json message(const std::string &id, const std::string &type, const std::string &published,
                                bool pinned = false, bool read = false)
  {
    return {{"id", id}, {"type", type}, {"title", "标题 " + id}, {"body", "正文"},
            {"pinned", pinned}, {"read", read}, {"publishedAt", published}};
  }

  // Rows straight from the table, so a check does not go through the code it checks.
  std::vector<db::MessageRow> rowsOf(const QString &userId)
  {
    return testing::awaitTask(database->messagesDao().listForUser(userId, std::nullopt));
  }
  QStringList idsOf(const QString &userId)
  {
    QStringList ids;
    for (const auto &row : rowsOf(userId))
      ids.push_back(row.id);
    return ids;
  }

  int logged(const QString &message) const
  {
    int count = 0;
    for (const LogRecord &record : sink->records())
      count += record.message == message;
    return count;
  }

  QTemporaryDir dir;
  testing::FakeService service{testing::FakeServiceState{}};
  testing::FakeClock clock;
  std::shared_ptr<CapturingLogSink> sink;
  MemorySecureStore secrets;
  SessionStore session{secrets};
  SessionRefreshBridge bridge;
  std::unique_ptr<ApiClient> client;
  std::shared_ptr<db::AppDatabase> database;
  std::unique_ptr<MessagesApi> api;
  std::unique_ptr<MessageRepository> repository;
  std::unique_ptr<MessageService> messages;
};

}  // namespace ovra::messages_test
