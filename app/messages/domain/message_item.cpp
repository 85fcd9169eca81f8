/*
 * Converts a message between its three shapes: the service's JSON, the in-memory item and the row
 * of the local table. Incoming JSON becomes an item, toCompanion turns that into a row to write,
 * and fromRow turns a stored row back into an item. Both reading paths pass the type and the route
 * through the same helpers, so an item looks alike whether it came from the service or from the
 * table.
 */
#include "app/messages/domain/message_item.h"

#include "app/core/json.h"

namespace ovra {

namespace message_type {

// The table stores this text as well, so changing a string here makes rows already stored under
// the old one read back as system.
QString wireText(MessageType type) {
  switch (type) {
    case MessageType::system:
      return QStringLiteral("SYSTEM");
    case MessageType::growth:
      return QStringLiteral("GROWTH");
    case MessageType::benefit:
      return QStringLiteral("BENEFIT");
    case MessageType::recall:
      return QStringLiteral("RECALL");
    case MessageType::security:
      return QStringLiteral("SECURITY");
  }
  return QStringLiteral("SYSTEM");
}

QString label(MessageType type) {
  switch (type) {
    case MessageType::system:
      return QStringLiteral("系统消息");
    case MessageType::growth:
      return QStringLiteral("成长消息");
    case MessageType::benefit:
      return QStringLiteral("福利消息");
    case MessageType::recall:
      return QStringLiteral("召回消息");
    case MessageType::security:
      return QStringLiteral("安全消息");
  }
  return QStringLiteral("系统消息");
}

// Compares against wireText for each entry of kAll, so a new kind must be added there too or its
// text reads as system. For example "GROWTH" gives growth, while "growth" matches nothing.
MessageType fromWire(const QString &text) {
  for (MessageType type : kAll) {
    if (wireText(type) == text) return type;
  }
  return MessageType::system;
}

}  // namespace message_type

namespace {

// Folds an empty text into none, so code that uses a route needs only one test for its absence.
std::optional<QString> nonEmpty(const std::optional<QString> &text) {
  if (text && text->isEmpty()) return std::nullopt;
  return text;
}

std::optional<QDateTime> utcOrNone(const std::optional<QDateTime> &time) {
  if (!time) return std::nullopt;
  return time->toUTC();
}

}  // namespace

// A field given two names here may arrive under either spelling, camel case or snake case.
MessageItem MessageItem::fromJson(const nlohmann::json &json) {
  MessageItem item;
  item.id = Json::asString(Json::field(json, "id"));
  item.type = message_type::fromWire(Json::asString(Json::field(json, "type")));
  item.title = Json::asString(Json::field(json, "title"));
  item.body = Json::asString(Json::field(json, "body"));
  item.route = nonEmpty(Json::stringOrNull(Json::field(json, "route")));
  // Unlike the route, an empty audience is kept as it is; isSiteWideAnnouncement tests for that
  // case itself.
  item.audience = Json::stringOrNull(Json::field(json, "audience"));
  item.campaignId = Json::stringOrNull(Json::field(json, "campaignId", "campaign_id"));
  item.pinned = Json::asBool(Json::field(json, "pinned"));
  item.read = Json::asBool(Json::field(json, "read"));
  item.readAt = Json::dateOrNull(Json::field(json, "readAt", "read_at"));
  item.publishedAt = Json::asDateOrNow(Json::field(json, "publishedAt", "published_at"));
  item.expiresAt = Json::dateOrNull(Json::field(json, "expiresAt", "expires_at"));
  return item;
}

// The item itself carries neither the owner nor the sync time, so the caller supplies both. The
// times are converted here because fromJson keeps them as parsed.
db::MessagesCompanion MessageItem::toCompanion(const QString &userId, const QDateTime &syncTime,
                                               const QDateTime &now) const {
  db::MessagesCompanion row;
  row.id = id;
  row.userId = userId;
  row.type = message_type::wireText(type);
  row.title = title;
  row.body = body;
  row.route = route;
  row.audience = audience;
  row.campaignId = campaignId;
  row.pinned = pinned;
  row.read = read;
  row.readAt = utcOrNone(readAt);
  row.publishedAt = publishedAt.toUTC();
  row.expiresAt = utcOrNone(expiresAt);
  row.syncedAt = std::optional<QDateTime>(syncTime.toUTC());
  row.updatedAt = now.toUTC();
  return row;
}

// userId, syncedAt and updatedAt are not carried back: an item read from the table no longer says
// whose row it was.
MessageItem MessageItem::fromRow(const db::MessageRow &row) {
  MessageItem item;
  item.id = row.id;
  item.type = message_type::fromWire(row.type);
  item.title = row.title;
  item.body = row.body;
  item.route = nonEmpty(row.route);
  item.audience = row.audience;
  item.campaignId = row.campaignId;
  item.pinned = row.pinned;
  item.read = row.read;
  item.readAt = utcOrNone(row.readAt);
  item.publishedAt = row.publishedAt.toUTC();
  item.expiresAt = utcOrNone(row.expiresAt);
  return item;
}

MessagePage MessagePage::fromJson(const nlohmann::json &json) {
  MessagePage page;
  for (const nlohmann::json &entry : Json::mapList(Json::field(json, "items")))
    page.items.push_back(MessageItem::fromJson(entry));
  // These three numbers describe the service's list and not this page, so total can exceed
  // items.size(); isComplete depends on that difference.
  page.total = int(Json::asInt(Json::field(json, "total")));
  page.unread = int(Json::asInt(Json::field(json, "unread")));
  page.offset = int(Json::asInt(Json::field(json, "offset")));
  return page;
}

bool isSiteWideAnnouncement(const MessageItem &item) {
  // The order matters: the audience is dereferenced only after the first test has shown that it is
  // set.
  return !item.audience || item.audience->isEmpty() || *item.audience == QStringLiteral("ALL");
}

}  // namespace ovra
