/*
 * Declares the analytics_events table, whose rows carry both the event itself and its upload
 * state. The column list is expanded into metadata, row type and companion, and the schema keys
 * the rows by id. The upload state sits in attempts, last_attempt_at and synced_at, which can
 * change while the event's own columns stay as they were.
 */
#pragma once
// Table analytics_events: analytics events until they are uploaded and pruned.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_ANALYTICS_EVENTS_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, Nullable, nullptr, false) \
  X(deviceId, "device_id", Text, Nullable, nullptr, false) \
  X(name, "name", Text, NotNull, nullptr, false) \
  X(sessionId, "session_id", Text, Nullable, nullptr, false) \
  X(platform, "platform", Text, Nullable, nullptr, false) \
  X(appVersion, "app_version", Text, Nullable, nullptr, false) \
  X(networkType, "network_type", Text, Nullable, nullptr, false) \
  X(attempts, "attempts", Integer, NotNull, "0", false) \
  X(occurredAt, "occurred_at", DateTime, NotNull, nullptr, false) \
  X(syncedAt, "synced_at", DateTime, Nullable, nullptr, false) \
  X(lastAttemptAt, "last_attempt_at", DateTime, Nullable, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kAnalyticsEventsColumns, OVRA_DB_ANALYTICS_EVENTS_COLUMNS)
OVRA_DB_ROW(AnalyticsEventRow, kAnalyticsEventsColumns, OVRA_DB_ANALYTICS_EVENTS_COLUMNS)
OVRA_DB_COMPANION(AnalyticsEventsCompanion, kAnalyticsEventsColumns, OVRA_DB_ANALYTICS_EVENTS_COLUMNS)

inline const TableSchema kAnalyticsEventsSchema{"analytics_events", kAnalyticsEventsColumns, {"id"}, {}, {}, {}};
// A row inserted with just id, name and occurred_at starts with attempts 0 and null synced_at and
// last_attempt_at. Apart from id nothing is unique, so the same event name may repeat within one
// session.
OVRA_DB_TABLE_CLASS(AnalyticsEventsTable, AnalyticsEventRow, AnalyticsEventsCompanion, kAnalyticsEventsSchema)

}  // namespace ovra::db
