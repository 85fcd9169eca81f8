/*
 * Declares the resources table from one column list that feeds metadata, row type and companion.
 * Rows are keyed by id, and deleted_at is nullable so that a removed resource can stay in the
 * table with its removal time; a query for the visible list has to leave those rows out.
 */
#pragma once
// Table resources: the cloud list on this device; removal is a soft delete.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_RESOURCES_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(infoHash, "info_hash", Text, NotNull, nullptr, false) \
  X(magnet, "magnet", Text, Nullable, nullptr, false) \
  X(name, "name", Text, NotNull, "''", false) \
  X(totalSize, "total_size", Integer, NotNull, "0", false) \
  X(fileCount, "file_count", Integer, NotNull, "0", false) \
  X(status, "status", Text, NotNull, "'ready'", false) \
  X(vaultFlag, "vault_flag", Boolean, NotNull, "0", false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false) \
  X(deletedAt, "deleted_at", DateTime, Nullable, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kResourcesColumns, OVRA_DB_RESOURCES_COLUMNS)
OVRA_DB_ROW(ResourceRow, kResourcesColumns, OVRA_DB_RESOURCES_COLUMNS)
OVRA_DB_COMPANION(ResourcesCompanion, kResourcesColumns, OVRA_DB_RESOURCES_COLUMNS)

inline const TableSchema kResourcesSchema{"resources", kResourcesColumns, {"id"}, {}, {}, {}};
// info_hash is required but not unique, so two users, or a removed and a new entry, can carry the
// same hash. A lookup by hash must expect several rows.
OVRA_DB_TABLE_CLASS(ResourcesTable, ResourceRow, ResourcesCompanion, kResourcesSchema)

}  // namespace ovra::db
