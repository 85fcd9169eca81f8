#pragma once
// Table capacity_snapshot: the service's capacity packs as last received.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_CAPACITY_SNAPSHOT_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(planId, "plan_id", Text, Nullable, nullptr, false) \
  X(orderId, "order_id", Text, Nullable, nullptr, false) \
  X(capacityBytes, "capacity_bytes", Integer, NotNull, "0", false) \
  X(startAt, "start_at", DateTime, NotNull, nullptr, false) \
  X(expireAt, "expire_at", DateTime, NotNull, nullptr, false) \
  X(graceEndAt, "grace_end_at", DateTime, Nullable, nullptr, false) \
  X(status, "status", Text, NotNull, "'active'", false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kCapacitySnapshotColumns, OVRA_DB_CAPACITY_SNAPSHOT_COLUMNS)
OVRA_DB_ROW(CapacityPackRow, kCapacitySnapshotColumns, OVRA_DB_CAPACITY_SNAPSHOT_COLUMNS)
// The packs of the rights sync carry no user id; they are stored under the current user.
OVRA_DB_COMPANION(
    CapacitySnapshotCompanion, kCapacitySnapshotColumns, OVRA_DB_CAPACITY_SNAPSHOT_COLUMNS,
    CapacitySnapshotCompanion copyWithUserId(const QString &id) const {
      CapacitySnapshotCompanion copy = *this;
      copy.userId = id;
      copy.rowid = {};
      return copy;
    })

inline const TableSchema kCapacitySnapshotSchema{"capacity_snapshot", kCapacitySnapshotColumns, {"id"}, {}, {}, {}};
OVRA_DB_TABLE_CLASS(CapacitySnapshotTable, CapacityPackRow, CapacitySnapshotCompanion, kCapacitySnapshotSchema)

}  // namespace ovra::db
