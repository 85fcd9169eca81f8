#pragma once

#include "app/core/app_error.h"
#include "app/data/tables/messages_table.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace ovra {

// The kind of a message, in declared order. The wire text is what the service sends in "type", what the
// type filter sends and what the local table stores.
enum class MessageType { system, growth, benefit, recall, security };

namespace message_type {
QString wireText(MessageType type);
QString label(MessageType type);
// The first kind whose wire text equals the text exactly (case and blanks count); anything else is system.
MessageType fromWire(const QString &text);
inline constexpr MessageType kAll[] = {MessageType::system, MessageType::growth, MessageType::benefit,
                                       MessageType::recall, MessageType::security};
}  // namespace message_type

// One message as the service sent it. Two items are the same message when their ids are equal.
struct MessageItem {
  QString id;
  MessageType type = MessageType::system;
  QString title;
  QString body;  // kept as sent: line breaks and the body markup included
  std::optional<QString> route;
  std::optional<QString> audience;
  std::optional<QString> campaignId;
  bool pinned = false;
  bool read = false;
  std::optional<QDateTime> readAt;
  QDateTime publishedAt;
  std::optional<QDateTime> expiresAt;

  static MessageItem fromJson(const nlohmann::json &json);
  // Every column present; all times in UTC.
  db::MessagesCompanion toCompanion(const QString &userId, const QDateTime &syncTime, const QDateTime &now) const;
  static MessageItem fromRow(const db::MessageRow &row);

  friend bool operator==(const MessageItem &a, const MessageItem &b) { return a.id == b.id; }
};

// One answer of the list endpoint.
struct MessagePage {
  std::vector<MessageItem> items;
  int total = 0;
  int unread = 0;
  int offset = 0;

  static MessagePage fromJson(const nlohmann::json &json);
  // Offset 0 and at least as many items as the total: the page lists every message of its kind.
  bool isComplete() const { return offset == 0 && qint64(items.size()) >= total; }
};

// What a message list shows: the local rows, and the failure of the refresh before the read (none when
// it succeeded).
struct MessageFeed {
  std::vector<MessageItem> items;
  AppErrorPtr error;
};

// An announcement for everybody: no audience, an empty one, or exactly "ALL".
bool isSiteWideAnnouncement(const MessageItem &item);

}  // namespace ovra
