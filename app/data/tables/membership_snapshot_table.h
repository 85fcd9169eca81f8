/*
 * Declares the membership_snapshot table, with metadata, row type and companion expanded from one
 * column list. The schema keys rows by the record's id and leaves user_id as a plain column, so
 * one user may have several records and a reader has to choose among them.
 */
#pragma once
// Table membership_snapshot: the service's membership records as last received.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_MEMBERSHIP_SNAPSHOT_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(planId, "plan_id", Text, Nullable, nullptr, false) \
  X(tier, "tier", Text, NotNull, "'free'", false) \
  X(status, "status", Text, NotNull, "'active'", false) \
  X(source, "source", Text, NotNull, "'system'", false) \
  X(startAt, "start_at", DateTime, Nullable, nullptr, false) \
  X(expireAt, "expire_at", DateTime, Nullable, nullptr, false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kMembershipSnapshotColumns, OVRA_DB_MEMBERSHIP_SNAPSHOT_COLUMNS)
OVRA_DB_ROW(MembershipRow, kMembershipSnapshotColumns, OVRA_DB_MEMBERSHIP_SNAPSHOT_COLUMNS)
OVRA_DB_COMPANION(MembershipSnapshotCompanion, kMembershipSnapshotColumns, OVRA_DB_MEMBERSHIP_SNAPSHOT_COLUMNS)

inline const TableSchema kMembershipSnapshotSchema{
    "membership_snapshot", kMembershipSnapshotColumns, {"id"}, {}, {}, {}};
// An insert with just id, user_id and updated_at reads as tier 'free', status 'active' and source
// 'system', with null start and expiry. Code that compares expire_at must therefore handle null.
OVRA_DB_TABLE_CLASS(MembershipSnapshotTable, MembershipRow, MembershipSnapshotCompanion, kMembershipSnapshotSchema)

}  // namespace ovra::db
