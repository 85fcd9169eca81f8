/*
 * Carries message reads and read marks between the service and the local table. Each public call
 * that reaches the service wraps a private body coroutine in a guard, which turns what the body
 * throws into a failed Result that is logged and returned. The bodies ask the service first and
 * touch the table only after its answer, so a failed request leaves the local rows as they were.
 * Plain local reads have no guard and let their errors through.
 */
#include "app/messages/domain/message_repository.h"

#include "app/core/clock.h"
#include "app/core/json.h"
#include "app/core/net/session_store.h"
#include "app/core/run_guarded.h"
#include "app/data/daos/messages_dao.h"

#include <QStringList>

namespace ovra {

namespace {

// Awaits a body the caller already made: g++ 12 corrupts values captured by a lambda and passed on into
// a coroutine's parameters, so the guard only receives the task.
template <class T>
QCoro::Task<Result<T>> guardedMessageBody(QCoro::Task<T> body) {
  Result<T> result = co_await runGuarded([&body] { return std::move(body); });
  co_return result;
}

}  // namespace

MessageRepository::MessageRepository(db::MessagesDao &dao, MessagesApi api, SessionStore &session, const Clock &clock)
    : dao_(dao), api_(api), session_(session), clock_(clock) {}

// Gives an empty string when nobody is signed in; the callers test for that before using the id
// with the table.
QCoro::Task<QString> MessageRepository::userId() {
  const std::optional<QString> id = co_await session_.currentUserId();
  co_return id.value_or(QString());
}

QCoro::Task<MessagePage> MessageRepository::syncBody(std::optional<int> limit, std::optional<MessageType> type) {
  std::optional<QString> typeText;
  if (type) typeText = message_type::wireText(*type);
  const nlohmann::json answer = co_await api_.list(typeText, limit);
  MessagePage page = MessagePage::fromJson(answer);
  const QString user = co_await userId();
  // Without a user the page is still returned, so a caller can use its numbers although nothing
  // was stored.
  if (user.isEmpty()) co_return page;

  // Taken once, so all rows of one page share the same syncedAt.
  const QDateTime syncTime = clock_.nowUtc();
  std::vector<db::MessagesCompanion> rows;
  rows.reserve(page.items.size());
  for (const MessageItem &item : page.items) rows.push_back(item.toCompanion(user, syncTime, clock_.nowUtc()));
  if (!rows.empty()) co_await dao_.upsertAll(std::move(rows));

  // Only a complete page proves that an unlisted row is gone. With offset 0, total 3 and 3 items
  // the other rows are dropped; with a limit of 1 and a total of 8 the page holds 1 item, and
  // deleting would lose 7 valid messages.
  if (page.isComplete()) {
    QStringList ids;
    for (const MessageItem &item : page.items) ids.push_back(item.id);
    // typeText limits the deletion to the kind that was asked for: a complete page of one kind
    // says nothing about the others.
    co_await dao_.deleteNotIn(user, typeText, ids);
  }
  co_return page;
}

QCoro::Task<Result<MessagePage>> MessageRepository::sync(std::optional<int> limit, std::optional<MessageType> type) {
  Result<MessagePage> result = co_await guardedMessageBody(syncBody(limit, type));
  result.onFailure([this](const AppError &error) { log_.debug(QStringLiteral("messages refresh failed"), {}, error); });
  co_return result;
}

// Never contacts the service: it returns what earlier syncs stored, and an empty list when signed
// out.
QCoro::Task<std::vector<MessageItem>> MessageRepository::cachedMessages(std::optional<MessageType> type) {
  const QString user = co_await userId();
  std::vector<MessageItem> items;
  if (user.isEmpty()) co_return items;
  std::optional<QString> typeText;
  if (type) typeText = message_type::wireText(*type);
  const std::vector<db::MessageRow> rows = co_await dao_.listForUser(user, typeText);
  items.reserve(rows.size());
  for (const db::MessageRow &row : rows) items.push_back(MessageItem::fromRow(row));
  co_return items;
}

QCoro::Task<int> MessageRepository::countUnread() {
  const QString user = co_await userId();
  if (user.isEmpty()) co_return 0;
  const qint64 count = co_await dao_.countUnread(user);
  co_return int(count);
}

// The row is marked only once the service has accepted, so the table does not run ahead of it. The
// count returned is the service's own, not one taken from the table. If the table write throws,
// the whole call fails even though the service has already marked the message.
QCoro::Task<int> MessageRepository::markReadBody(QString id) {
  const nlohmann::json answer = co_await api_.markRead(id);
  const int unread = int(Json::asInt(Json::field(answer, "unread")));
  co_await dao_.markRead(id, clock_.nowUtc());
  co_return unread;
}

QCoro::Task<Result<int>> MessageRepository::markRead(QString id) {
  Result<int> result = co_await guardedMessageBody(markReadBody(id));
  result.onFailure(
      [this](const AppError &error) { log_.debug(QStringLiteral("message mark-read failed"), {}, error); });
  co_return result;
}

QCoro::Task<int> MessageRepository::markAllReadBody() {
  const nlohmann::json answer = co_await api_.markAllRead();
  const int unread = int(Json::asInt(Json::field(answer, "unread")));
  const QString user = co_await userId();
  // Unlike marking one message, this needs the user's id to pick the rows; signed out, the
  // service's count is still returned.
  if (!user.isEmpty()) co_await dao_.markAllRead(user, clock_.nowUtc());
  co_return unread;
}

QCoro::Task<Result<int>> MessageRepository::markAllRead() {
  Result<int> result = co_await guardedMessageBody(markAllReadBody());
  result.onFailure(
      [this](const AppError &error) { log_.debug(QStringLiteral("message mark-all-read failed"), {}, error); });
  co_return result;
}

}  // namespace ovra
