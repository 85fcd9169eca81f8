#pragma once

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/messages/domain/message_item.h"

#include <QCoroTask>

#include <optional>
#include <vector>

namespace ovra {

class MessageRepository;

// What the message pages call: the repository, the unread count with its fallback to the local copy,
// and the check of a message id before anything is sent.
class MessageService {
 public:
  explicit MessageService(MessageRepository &repository) : repository_(repository) {}

  QCoro::Task<Result<MessagePage>> refresh(std::optional<int> limit = std::nullopt,
                                           std::optional<MessageType> type = std::nullopt);
  // Throws on a database failure.
  QCoro::Task<std::vector<MessageItem>> cachedMessages(std::optional<MessageType> type = std::nullopt);
  // The service's unread number (a refresh of the newest message); on failure the local count; never fails.
  QCoro::Task<int> messageUnreadCount();
  // The local unread count; 0 when the database cannot be read.
  QCoro::Task<int> countCachedUnread();
  // An empty id fails at once with "消息不存在" and sends nothing.
  QCoro::Task<Result<int>> markRead(QString id);
  QCoro::Task<Result<int>> markAllRead();

 private:
  MessageRepository &repository_;
  AppLogger log_{QStringLiteral("message.service")};
};

}  // namespace ovra
