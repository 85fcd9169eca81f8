#pragma once

#include "app/data/daos/messages_dao.h"
#include "app/messages/domain/message_repository.h"
#include "app/messages/domain/message_service.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/service_stack.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::messages_test {

// The message services as the app wires them: a real SQLite file in a temporary folder, the fake service
// on a real socket, the session in memory and virtual time; every log record is captured.
class MessagesFixture : public testing::ServiceStack {
 protected:
  void SetUp() override {
    ServiceStack::SetUp();
    if (HasFatalFailure()) return;
    settings.clientVersion = QStringLiteral("1.4.0+120");
    rebuildClient();
    openDatabase();
    api = std::make_unique<MessagesApi>(*client);
    repository = std::make_unique<MessageRepository>(database->messagesDao(), *api, session, clock);
    messages = std::make_unique<MessageService>(*repository);
  }
  // The client's own time-outs.
  std::chrono::milliseconds requestTimeout() const override { return std::chrono::milliseconds(0); }

  // A message object as the service sends it.
  static nlohmann::json message(const std::string &id, const std::string &type, const std::string &published,
                                bool pinned = false, bool read = false) {
    return {{"id", id},         {"type", type}, {"title", "标题 " + id},   {"body", "正文"},
            {"pinned", pinned}, {"read", read}, {"publishedAt", published}};
  }

  // Rows straight from the table, so a check does not go through the code it checks.
  std::vector<db::MessageRow> rowsOf(const QString &userId) {
    return testing::awaitTask(database->messagesDao().listForUser(userId, std::nullopt));
  }
  QStringList idsOf(const QString &userId) {
    QStringList ids;
    for (const auto &row : rowsOf(userId)) ids.push_back(row.id);
    return ids;
  }

  testing::FakeClock clock;
  std::unique_ptr<MessagesApi> api;
  std::unique_ptr<MessageRepository> repository;
  std::unique_ptr<MessageService> messages;
};

}  // namespace ovra::messages_test
