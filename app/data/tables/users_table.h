/*
 * Declares the users table, with metadata, row type and companion expanded from one column list
 * and id as key. Contact and profile columns are mostly nullable, so a record can be stored before
 * those details are known.
 */
#pragma once
// Table users: user and device tables: the local copy of each account record.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_USERS_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(nickname, "nickname", Text, NotNull, "''", false) \
  X(status, "status", Text, NotNull, "'active'", false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false) \
  X(avatarUrl, "avatar_url", Text, Nullable, nullptr, false) \
  X(phone, "phone", Text, Nullable, nullptr, false) \
  X(email, "email", Text, Nullable, nullptr, false) \
  X(lastActiveAt, "last_active_at", DateTime, Nullable, nullptr, false) \
  X(baseCapacityBytes, "base_capacity_bytes", Integer, NotNull, "0", false) \
  X(inviteCode, "invite_code", Text, Nullable, nullptr, false) \
  X(deletedAt, "deleted_at", DateTime, Nullable, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kUsersColumns, OVRA_DB_USERS_COLUMNS)
OVRA_DB_ROW(UserRow, kUsersColumns, OVRA_DB_USERS_COLUMNS)
OVRA_DB_COMPANION(UsersCompanion, kUsersColumns, OVRA_DB_USERS_COLUMNS)

inline const TableSchema kUsersSchema{"users", kUsersColumns, {"id"}, {}, {}, {}};
// phone and email carry no unique constraint, so neither identifies a row by itself. Deleting a
// row also deletes the devices that refer to it, whereas setting deleted_at keeps both.
// base_capacity_bytes falls back to 0 when omitted.
OVRA_DB_TABLE_CLASS(UsersTable, UserRow, UsersCompanion, kUsersSchema)

}  // namespace ovra::db
