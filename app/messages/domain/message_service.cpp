/*
 * Passes message calls on to the repository and adds two things: a fallback for the unread count
 * and a check of the id. The count tries the service, then the local table, then settles on 0,
 * logging each step that fails.
 */
#include "app/messages/domain/message_service.h"

#include "app/messages/domain/message_repository.h"

namespace ovra {

QCoro::Task<Result<MessagePage>> MessageService::refresh(std::optional<int> limit, std::optional<MessageType> type) {
  Result<MessagePage> result = co_await repository_.sync(limit, type);
  co_return result;
}

QCoro::Task<std::vector<MessageItem>> MessageService::cachedMessages(std::optional<MessageType> type) {
  std::vector<MessageItem> items = co_await repository_.cachedMessages(type);
  co_return items;
}

QCoro::Task<int> MessageService::messageUnreadCount() {
  // The page is wanted only for its unread number, so one message is enough; sync still stores
  // that message for a signed-in user.
  const Result<MessagePage> page = co_await repository_.sync(1, std::nullopt);
  if (page.isSuccess()) co_return page.value().unread;
  log_.debug(QStringLiteral("unread sync failed, falling back to cache"), {}, page.error());
  const int cached = co_await countCachedUnread();
  co_return cached;
}

QCoro::Task<int> MessageService::countCachedUnread() {
  // countUnread has no guard of its own, so a database error arrives here as an exception.
  try {
    const int count = co_await repository_.countUnread();
    co_return count;
  } catch (...) {
    log_.debug(QStringLiteral("unread count failed"), {}, std::current_exception());
  }
  co_return 0;
}

QCoro::Task<Result<int>> MessageService::markRead(QString id) {
  if (id.isEmpty()) co_return Failure(ValidationError(QStringLiteral("消息不存在")));
  Result<int> result = co_await repository_.markRead(id);
  co_return result;
}

QCoro::Task<Result<int>> MessageService::markAllRead() {
  Result<int> result = co_await repository_.markAllRead();
  co_return result;
}

}  // namespace ovra
