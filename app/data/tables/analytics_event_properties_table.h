/*
 * Declares a table that holds event properties as text pairs, one row per property, with event_id
 * pointing at the event by value. Its id is an integer and the one column here whose last flag is
 * true; the schema's key list is empty, and the pair of event_id and key is unique instead.
 */
#pragma once
// Table analytics_event_properties: key/value properties of analytics events (no foreign key).

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_ANALYTICS_EVENT_PROPERTIES_COLUMNS(X) \
  X(id, "id", Integer, NotNull, nullptr, true) \
  X(eventId, "event_id", Text, NotNull, nullptr, false) \
  X(key, "key", Text, NotNull, nullptr, false) \
  X(value, "value", Text, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kAnalyticsEventPropertiesColumns, OVRA_DB_ANALYTICS_EVENT_PROPERTIES_COLUMNS)
OVRA_DB_ROW(AnalyticsEventPropertyRow, kAnalyticsEventPropertiesColumns, OVRA_DB_ANALYTICS_EVENT_PROPERTIES_COLUMNS)
OVRA_DB_COMPANION_NO_ROWID(AnalyticsEventPropertiesCompanion, kAnalyticsEventPropertiesColumns,
                           OVRA_DB_ANALYTICS_EVENT_PROPERTIES_COLUMNS)

inline const TableSchema kAnalyticsEventPropertiesSchema{
    "analytics_event_properties", kAnalyticsEventPropertiesColumns, {}, {{"event_id", "key"}}, {}, {}};
// One event can hold the key "source" once, while another event can hold it too. No constraint
// removes properties along with their event, so code that deletes events has to delete these rows
// as well.
OVRA_DB_TABLE_CLASS(AnalyticsEventPropertiesTable, AnalyticsEventPropertyRow, AnalyticsEventPropertiesCompanion,
                    kAnalyticsEventPropertiesSchema)

}  // namespace ovra::db
