#pragma once
// What the transfer page shows of its tasks, as pure functions: categories, row order, the signature
// that decides when rows move, status lines, remaining time, source hints, the header's figures, the
// bulk actions and the choices of the action sheet and the delete dialog.

#include "app/core/clock.h"
#include "app/downloads/domain/engine/task_engine_sync.h"
#include "app/downloads/domain/scheduler/download_scheduler_state.h"
#include "app/downloads/domain/tasks/task.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ovra {

enum class TransferCategory { all, active, completed, failed };
inline constexpr TransferCategory kTransferCategories[] = {TransferCategory::all, TransferCategory::active,
                                                           TransferCategory::completed, TransferCategory::failed};
QString transferCategoryLabel(TransferCategory category);
bool belongsTo(const Task &task, TransferCategory category);

int statusGroupRank(TaskStatus status);
// Where a task sorts: its status group, pinned first, higher priority first, ranked before unranked and
// by rank, older first, then by id. Only a change of one of these moves a row.
struct TransferOrderKey {
  int group = 0;
  int unpinned = 0;
  int priority = 0;  // negated: higher first
  int unranked = 0;
  qint64 rank = 0;
  qint64 created = 0;
  qint64 seq = 0;
  QString id;
  bool operator==(const TransferOrderKey &other) const;
  bool operator<(const TransferOrderKey &other) const;
};
TransferOrderKey transferOrderKey(const Task &task, const QDateTime &now);
// Negative when a goes first.
int compareTransferEntries(const TaskListEntry &a, const TaskListEntry &b, const QDateTime &now);
std::vector<TaskListEntry> sortedTransferEntries(std::vector<TaskListEntry> entries, const QDateTime &now);
// Changes only when the set, the order or an ordering field of the tasks changes, never on progress.
QString transferListSignature(const std::vector<TaskListEntry> &entries, const QDateTime &now);

std::optional<qint64> taskEta(const Task &task, qint64 total);
std::optional<QString> formatEta(qint64 seconds);
QString taskStatusLine(const TaskListEntry &entry, std::optional<int> queuePosition, bool withRemainingTime);
std::optional<int> queuePositionOf(const QString &taskId, const std::optional<DownloadSchedulerState> &state);

std::optional<QString> lowSourceHint(const std::optional<SwarmStatus> &swarm, qint64 speed, Instant now);
QString sourceSummaryText(const SwarmStatus &swarm);

// The header's small record: a progress change alters only its speed text.
struct TransferHeaderRecord {
  int downloading = 0;
  bool anyPaused = false;
  QString totalSpeed;
  QString concurrencyLine;
  bool operator==(const TransferHeaderRecord &) const = default;
};
// userLimit: "download.maxConcurrentTasks" when the settings are known; entitled: the entitled count.
TransferHeaderRecord transferHeaderRecord(const std::vector<TaskListEntry> &entries,
                                          const std::optional<DownloadSchedulerState> &state,
                                          std::optional<int> userLimit, std::optional<int> entitled);

enum class BulkAction { pauseAll, resumeAll };
std::optional<BulkAction> offeredBulkAction(const TransferHeaderRecord &header);
QString bulkActionLabel(BulkAction action);
QStringList bulkTargets(const std::vector<TaskListEntry> &entries, BulkAction action);
// "已暂停 3 个任务", or with a failure "已暂停 2 个任务，其余失败：<text>".
QString bulkToastText(BulkAction action, int successes, const std::optional<QString> &firstFailure);

enum class TaskAction {
  play,
  pause,
  resume,
  open,
  copyPath,
  reannounce,
  pin,
  unpin,
  moveUp,
  moveDown,
  redownload,
  remove
};
struct TaskActionRow {
  std::optional<TaskAction> action;  // none: a disabled row with a note
  QString label;
  const char *icon = "";  // a line icon's name; static text
  QString note;
  bool danger = false;
  bool dividerBefore = false;
};
std::vector<TaskActionRow> taskActionRows(const TaskListEntry &entry);

enum class DeleteChoice { keepFiles, deleteFile, deleteTorrentData };
struct DeleteChoiceRow {
  DeleteChoice choice;
  QString title;
  QString subtitle;
  const char *icon = "";
  bool danger = false;
};
struct OtherDownloads {
  int count = 0;
  qint64 bytes = 0;
};
OtherDownloads otherDownloadedFiles(const TaskListEntry &entry, const std::vector<TaskListEntry> &entries);
QString deleteExplanation(const TaskListEntry &entry);
std::vector<DeleteChoiceRow> deleteChoices(const TaskListEntry &entry, const OtherDownloads &others);

}  // namespace ovra
