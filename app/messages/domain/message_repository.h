#pragma once

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/messages/domain/message_item.h"
#include "app/messages/domain/messages_api.h"

#include <QCoroTask>

#include <optional>
#include <vector>

namespace ovra {

class Clock;
class SessionStore;
namespace db {
class MessagesDao;
}

// Keeps the signed-in user's copy of their messages in the local table in step with the service.
// Every read and write filters on the signed-in user's id, except marking one message read, which
// addresses the row by its id (the table's key).
class MessageRepository {
 public:
  MessageRepository(db::MessagesDao &dao, MessagesApi api, SessionStore &session, const Clock &clock);

  // Asks the service for a page and stores it for the signed-in user (nothing is stored without one).
  // A page that lists every message of its kind also drops the local rows it no longer lists.
  QCoro::Task<Result<MessagePage>> sync(std::optional<int> limit, std::optional<MessageType> type);
  // At most 50 of the user's rows, pinned first, then newest; throws on a database failure.
  QCoro::Task<std::vector<MessageItem>> cachedMessages(std::optional<MessageType> type);
  // Throws on a database failure.
  QCoro::Task<int> countUnread();
  // The service's new unread count.
  QCoro::Task<Result<int>> markRead(QString id);
  QCoro::Task<Result<int>> markAllRead();

 private:
  QCoro::Task<MessagePage> syncBody(std::optional<int> limit, std::optional<MessageType> type);
  QCoro::Task<int> markReadBody(QString id);
  QCoro::Task<int> markAllReadBody();
  QCoro::Task<QString> userId();

  db::MessagesDao &dao_;
  MessagesApi api_;
  SessionStore &session_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("message.repository")};
};

}  // namespace ovra
