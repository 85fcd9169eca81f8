/*
 * Declares the devices table, with metadata and row type generated from one column list and no
 * companion. The schema binds each device to a users row through user_id and names users in its
 * last list as the table it refers to.
 */
#pragma once
// Table devices: devices of an account; rows leave only with their user.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_DEVICES_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(platform, "platform", Text, NotNull, nullptr, false) \
  X(appVersion, "app_version", Text, NotNull, "''", false) \
  X(deviceName, "device_name", Text, Nullable, nullptr, false) \
  X(osVersion, "os_version", Text, Nullable, nullptr, false) \
  X(lastSeenAt, "last_seen_at", DateTime, Nullable, nullptr, false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kDevicesColumns, OVRA_DB_DEVICES_COLUMNS)
OVRA_DB_ROW(DeviceRow, kDevicesColumns, OVRA_DB_DEVICES_COLUMNS)

inline const TableSchema kDevicesSchema{
    "devices", kDevicesColumns, {"id"}, {}, {"FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE"},
    {"users"}};
// The cascade acts when a users row is really deleted; setting deleted_at on that row is an update
// and leaves the devices in place. With foreign keys enforced, the user must be stored before the
// device.
OVRA_DB_TABLE_CLASS(DevicesTable, DeviceRow, void, kDevicesSchema)

}  // namespace ovra::db
