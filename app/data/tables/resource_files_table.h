/*
 * Declares the resource_files table, with metadata, row type and companion generated from one
 * column list. A file can be found by its id or by its resource and position, because the schema
 * makes the pair of resource_id and file_index unique.
 */
#pragma once
// Table resource_files: one row per file of a resource.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_RESOURCE_FILES_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(resourceId, "resource_id", Text, NotNull, nullptr, false) \
  X(fileIndex, "file_index", Integer, NotNull, nullptr, false) \
  X(path, "path", Text, NotNull, nullptr, false) \
  X(name, "name", Text, NotNull, "''", false) \
  X(size, "size", Integer, NotNull, "0", false) \
  X(fileExtension, "file_extension", Text, NotNull, "''", false) \
  X(mimeType, "mime_type", Text, NotNull, "''", false) \
  X(mediaType, "media_type", Text, NotNull, "'other'", false) \
  X(subtitleLanguage, "subtitle_language", Text, Nullable, nullptr, false) \
  X(downloadStatus, "download_status", Text, NotNull, "'not_downloaded'", false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kResourceFilesColumns, OVRA_DB_RESOURCE_FILES_COLUMNS)
OVRA_DB_ROW(ResourceFileRow, kResourceFilesColumns, OVRA_DB_RESOURCE_FILES_COLUMNS)
OVRA_DB_COMPANION(ResourceFilesCompanion, kResourceFilesColumns, OVRA_DB_RESOURCE_FILES_COLUMNS)

inline const TableSchema kResourceFilesSchema{
    "resource_files", kResourceFilesColumns, {"id"}, {{"resource_id", "file_index"}}, {}, {}};
// Index 0 can occur once in each resource, so storing a resource's files again under new ids
// conflicts until the old rows are gone. file_index has no default and must be given, while a row
// without media_type or download_status gets 'other' and 'not_downloaded'.
OVRA_DB_TABLE_CLASS(ResourceFilesTable, ResourceFileRow, ResourceFilesCompanion, kResourceFilesSchema)

}  // namespace ovra::db
