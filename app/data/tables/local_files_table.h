/*
 * Declares the local_files table, which maps a resource file to its place and size on the device.
 * Metadata, row type and companion come from the same column list, and the resource file's own id
 * serves as key.
 */
#pragma once
// Table local_files: the downloaded copy of a resource file on this device.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_LOCAL_FILES_COLUMNS(X) \
  X(resourceFileId, "resource_file_id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(localUri, "local_uri", Text, NotNull, nullptr, false) \
  X(size, "size", Integer, NotNull, "0", false) \
  X(exists, "exists", Boolean, NotNull, "1", false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kLocalFilesColumns, OVRA_DB_LOCAL_FILES_COLUMNS)
OVRA_DB_ROW(LocalFileRow, kLocalFilesColumns, OVRA_DB_LOCAL_FILES_COLUMNS)
OVRA_DB_COMPANION(LocalFilesCompanion, kLocalFilesColumns, OVRA_DB_LOCAL_FILES_COLUMNS)

inline const TableSchema kLocalFilesSchema{"local_files", kLocalFilesColumns, {"resource_file_id"}, {}, {}, {}};
// user_id is not part of the key, so a file has one row here even if two users have it. An insert
// that omits exists stores 1, so a missing file must be recorded with an explicit 0.
OVRA_DB_TABLE_CLASS(LocalFilesTable, LocalFileRow, LocalFilesCompanion, kLocalFilesSchema)

}  // namespace ovra::db
