/*
 * Declares the messages table, where the content of a message and the user's own state for it
 * share a row. The column list yields metadata, row type and companion, and id is the key.
 * Rewriting a whole row from fresh content would also overwrite read, read_at and pinned.
 */
#pragma once
// Table messages: the signed-in user's messages and announcements.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_MESSAGES_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(type, "type", Text, NotNull, nullptr, false) \
  X(title, "title", Text, NotNull, nullptr, false) \
  X(body, "body", Text, NotNull, nullptr, false) \
  X(route, "route", Text, Nullable, nullptr, false) \
  X(audience, "audience", Text, Nullable, nullptr, false) \
  X(campaignId, "campaign_id", Text, Nullable, nullptr, false) \
  X(pinned, "pinned", Boolean, NotNull, "0", false) \
  X(read, "read", Boolean, NotNull, "0", false) \
  X(readAt, "read_at", DateTime, Nullable, nullptr, false) \
  X(publishedAt, "published_at", DateTime, NotNull, nullptr, false) \
  X(expiresAt, "expires_at", DateTime, Nullable, nullptr, false) \
  X(syncedAt, "synced_at", DateTime, Nullable, nullptr, false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kMessagesColumns, OVRA_DB_MESSAGES_COLUMNS)
OVRA_DB_ROW(MessageRow, kMessagesColumns, OVRA_DB_MESSAGES_COLUMNS)
OVRA_DB_COMPANION(MessagesCompanion, kMessagesColumns, OVRA_DB_MESSAGES_COLUMNS)

inline const TableSchema kMessagesSchema{"messages", kMessagesColumns, {"id"}, {}, {}, {}};
// A message stored without flags is unread and not pinned. No constraint links read to read_at, so
// code that marks a message has to keep the two in step.
OVRA_DB_TABLE_CLASS(MessagesTable, MessageRow, MessagesCompanion, kMessagesSchema)

}  // namespace ovra::db
