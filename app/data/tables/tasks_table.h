/*
 * Declares the tasks table, which keeps a download's identity, its live transfer figures and its
 * queue settings in one row. The column list yields metadata, row type and companion, and id is
 * the key. Since progress and speeds share the row with priority and pinned, a progress write
 * should set just its own columns to leave the user's choices alone.
 */
#pragma once
// Table tasks: one row per download task (one file of one torrent).

#include "app/data/record_macros.h"
#include "app/data/table_base.h"

namespace ovra::db {

// clang-format off
#define OVRA_DB_TASKS_COLUMNS(X) \
  X(id, "id", Text, NotNull, nullptr, false) \
  X(userId, "user_id", Text, Nullable, nullptr, false) \
  X(resourceFileId, "resource_file_id", Text, NotNull, nullptr, false) \
  X(resourceId, "resource_id", Text, Nullable, nullptr, false) \
  X(engineTaskId, "engine_task_id", Text, Nullable, nullptr, false) \
  X(fileIndex, "file_index", Integer, Nullable, nullptr, false) \
  X(protocol, "protocol", Text, NotNull, "'magnet'", false) \
  X(status, "status", Text, NotNull, "'waiting'", false) \
  X(progress, "progress", Real, NotNull, "0.0", false) \
  X(downloadedBytes, "downloaded_bytes", Integer, NotNull, "0", false) \
  X(totalBytes, "total_bytes", Integer, NotNull, "0", false) \
  X(speed, "speed", Integer, NotNull, "0", false) \
  X(uploadSpeed, "upload_speed", Integer, NotNull, "0", false) \
  X(etaSeconds, "eta_seconds", Integer, Nullable, nullptr, false) \
  X(errorCode, "error_code", Text, Nullable, nullptr, false) \
  X(accelerateUntil, "accelerate_until", DateTime, Nullable, nullptr, false) \
  X(createdAt, "created_at", DateTime, NotNull, nullptr, false) \
  X(updatedAt, "updated_at", DateTime, NotNull, nullptr, false) \
  X(createdSeq, "created_seq", Integer, NotNull, "0", false) \
  X(priority, "priority", Text, NotNull, "'normal'", false) \
  X(pinned, "pinned", Boolean, NotNull, "0", false) \
  X(userRank, "user_rank", Integer, Nullable, nullptr, false) \
  X(acceleratePriority, "accelerate_priority", Text, Nullable, nullptr, false)
// clang-format on

OVRA_DB_COLUMNS(kTasksColumns, OVRA_DB_TASKS_COLUMNS)
OVRA_DB_ROW(TaskRow, kTasksColumns, OVRA_DB_TASKS_COLUMNS)
OVRA_DB_COMPANION(TasksCompanion, kTasksColumns, OVRA_DB_TASKS_COLUMNS)

inline const TableSchema kTasksSchema{"tasks", kTasksColumns, {"id"}, {}, {}, {}};
// A new row without these values is a 'magnet' task that is 'waiting', with 'normal' priority and
// zero progress. Null and zero differ here: file_index 0 is an index while null means none is
// recorded, and the same holds for eta_seconds and user_rank. Rows that omit created_seq all get
// 0, so that column cannot order them.
OVRA_DB_TABLE_CLASS(TasksTable, TaskRow, TasksCompanion, kTasksSchema)

}  // namespace ovra::db
