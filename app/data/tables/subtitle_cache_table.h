/*
 * Declares the subtitle_cache table: metadata and row type come from one column list, and there is
 * no companion, hence the void in the table class. Each row links a user and a resource file to a
 * subtitle's source, language and format.
 */
#pragma once
// Table subtitle_cache: per-user record of subtitle files; only the purge touches its rows.

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_SUBTITLE_CACHE_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, NotNull, nullptr, false) \
  X(resourceFileId, "resource_file_id", Text, NotNull, nullptr, false) \
  X(sourceType, "source_type", Text, NotNull, "'embedded'", false) \
  X(providerId, "provider_id", Text, Nullable, nullptr, false) \
  X(language, "language", Text, NotNull, "''", false) \
  X(format, "format", Text, NotNull, "'unknown'", false) \
  X(localUri, "local_uri", Text, Nullable, nullptr, false) \
  X(expireAt, "expire_at", DateTime, Nullable, nullptr, false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kSubtitleCacheColumns, OVRA_DB_SUBTITLE_CACHE_COLUMNS)
OVRA_DB_ROW(SubtitleCacheRow, kSubtitleCacheColumns, OVRA_DB_SUBTITLE_CACHE_COLUMNS)

inline const TableSchema kSubtitleCacheSchema{"subtitle_cache", kSubtitleCacheColumns, {"id"}, {}, {}, {}};
// With id as the sole key, a file can have several rows, for example one per language. local_uri
// and expire_at may be null, so a reader must handle an entry with no stored path or no expiry.
OVRA_DB_TABLE_CLASS(SubtitleCacheTable, SubtitleCacheRow, void, kSubtitleCacheSchema)

}  // namespace ovra::db
