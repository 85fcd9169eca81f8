/*
 * Declares a settings table keyed by the setting's name, with metadata, row type and companion
 * generated from one column list. None of the columns has a default, so a new row needs key, value
 * and time.
 */
#pragma once
// Table local_settings: the device's key/value settings.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_LOCAL_SETTINGS_COLUMNS(X) \
  X(key, "key", Text, NotNull, nullptr, false) \
  X(value, "value", Text, NotNull, nullptr, false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kLocalSettingsColumns, OVRA_DB_LOCAL_SETTINGS_COLUMNS)
OVRA_DB_ROW(LocalSettingRow, kLocalSettingsColumns, OVRA_DB_LOCAL_SETTINGS_COLUMNS)
OVRA_DB_COMPANION(LocalSettingsCompanion, kLocalSettingsColumns, OVRA_DB_LOCAL_SETTINGS_COLUMNS)

inline const TableSchema kLocalSettingsSchema{"local_settings", kLocalSettingsColumns, {"key"}, {}, {}, {}};
// value is text and not nullable: numbers and flags have to be converted, and an unset setting is
// a missing row.
OVRA_DB_TABLE_CLASS(LocalSettingsTable, LocalSettingRow, LocalSettingsCompanion, kLocalSettingsSchema)

}  // namespace ovra::db
