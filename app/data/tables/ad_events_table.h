/*
 * Declares the ad_events table from one column list. The list macro is expanded for the column
 * metadata, the row type and the companion, so a column added or renamed there reaches all of
 * them. The schema joins that metadata with id as key and a unique idempotency_key, and the table
 * class ties schema, row and companion together.
 */
#pragma once
// Table ad_events: local log of rewarded-ad events.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_AD_EVENTS_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, Nullable, nullptr, false) \
  X(deviceId, "device_id", Text, Nullable, nullptr, false) \
  X(adPlatform, "ad_platform", Text, NotNull, "'unknown'", false) \
  X(adSlot, "ad_slot", Text, NotNull, "''", false) \
  X(eventType, "event_type", Text, NotNull, nullptr, false) \
  X(requestId, "request_id", Text, NotNull, "''", false) \
  X(idempotencyKey, "idempotency_key", Text, NotNull, nullptr, false) \
  X(errorCode, "error_code", Text, Nullable, nullptr, false) \
  X(networkType, "network_type", Text, Nullable, nullptr, false) \
  X(appVersion, "app_version", Text, Nullable, nullptr, false) \
  X(extraJson, "extra_json", Text, Nullable, nullptr, false) \
  X(occurredAt, "occurred_at", DateTime, NotNull, nullptr, false) \
  X(syncedAt, "synced_at", DateTime, Nullable, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kAdEventsColumns, OVRA_DB_AD_EVENTS_COLUMNS)
OVRA_DB_ROW(AdEventRow, kAdEventsColumns, OVRA_DB_AD_EVENTS_COLUMNS)
OVRA_DB_COMPANION(AdEventsCompanion, kAdEventsColumns, OVRA_DB_AD_EVENTS_COLUMNS)

inline const TableSchema kAdEventsSchema{"ad_events", kAdEventsColumns, {"id"}, {{"idempotency_key"}}, {}, {}};
// The unique idempotency_key has no default, so a writer must supply one, and a second event with
// the same key is refused even under a new id. synced_at may be null, so an event can be stored
// before it has a sync time.
OVRA_DB_TABLE_CLASS(AdEventsTable, AdEventRow, AdEventsCompanion, kAdEventsSchema)

}  // namespace ovra::db
