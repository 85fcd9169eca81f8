#pragma once
// One download task: one chosen file of one torrent, as stored in the tasks table.

#include "app/core/json_qt.h"
#include "app/data/tables/local_files_table.h"
#include "app/data/tables/tasks_table.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ovra {

enum class TaskStatus { waiting, parsing, queued, downloading, paused, completed, failed, verifying, deleted };
enum class TransferProtocol { magnet, torrent, http, https, ftp, ed2k, thunder, unknown };
enum class TaskPriority { low, normal, high, vip };

QString taskStatusText(TaskStatus status);
// An unknown or missing text reads as waiting.
TaskStatus parseTaskStatus(const QString &text);
// Every status but deleted, in declaration order: what lists and streams show.
const std::vector<TaskStatus> &listedTaskStatuses();
QStringList taskStatusTexts(const std::vector<TaskStatus> &statuses);

QString transferProtocolText(TransferProtocol protocol);
TransferProtocol parseTransferProtocol(const QString &text);

QString taskPriorityText(TaskPriority priority);
TaskPriority parseTaskPriority(const QString &text);
// Missing, empty or unknown text: none.
std::optional<TaskPriority> parseAcceleratePriority(const std::optional<QString> &text);

// The download state a resource file shows for a task in this status, by its stored name.
QString fileDownloadStatusForTask(TaskStatus status);

// The downloaded bytes a row may hold: never below 0, never above the file's size when that is known
// (above 0). The engine's count can run past the size for a moment; a row never says so.
qint64 boundedDownloadedBytes(qint64 downloadedBytes, qint64 totalBytes);

// Optional arguments of copyWith: a field left unset keeps the old value.
struct TaskChanges {
  std::optional<QString> engineTaskId;
  std::optional<qint64> fileIndex;
  std::optional<double> progress;
  std::optional<qint64> downloadedBytes;
  std::optional<qint64> totalBytes;
  std::optional<qint64> speed;
  std::optional<qint64> uploadSpeed;
  std::optional<qint64> etaSeconds;
  std::optional<QString> errorCode;
  std::optional<QDateTime> updatedAt;
  bool clearErrorCode = false;
};

struct Task {
  QString id;
  std::optional<QString> userId;
  QString resourceFileId;
  std::optional<QString> resourceId;
  std::optional<QString> engineTaskId;
  std::optional<qint64> fileIndex;
  TransferProtocol protocol = TransferProtocol::magnet;
  TaskStatus status = TaskStatus::waiting;
  double progress = 0.0;
  qint64 downloadedBytes = 0;
  qint64 totalBytes = 0;
  qint64 speed = 0;
  qint64 uploadSpeed = 0;
  std::optional<qint64> etaSeconds;
  std::optional<QString> errorCode;
  std::optional<QDateTime> accelerateUntil;
  QDateTime createdAt;
  QDateTime updatedAt;
  qint64 createdSeq = 0;
  TaskPriority priority = TaskPriority::normal;
  bool pinned = false;
  std::optional<qint64> userRank;
  std::optional<TaskPriority> acceleratePriority;

  Task copyWith(TaskStatus newStatus, const TaskChanges &changes = {}) const;

  // Submitted to the engine: the engine task id is present and not empty.
  bool isSubmitted() const { return engineTaskId && !engineTaskId->isEmpty(); }
  bool isAcceleratedAt(const QDateTime &now) const { return accelerateUntil && *accelerateUntil > now; }
  TaskPriority effectivePriorityAt(const QDateTime &now) const;

  // Every field but engineTaskId and fileIndex.
  bool operator==(const Task &other) const;
  // Task(<id>, <status>, 12.5%)
  QString toString() const;
  JsonMap toJson() const;

  static Task fromRow(const db::TaskRow &row);
  db::TasksCompanion toCompanion() const;
};

// One row of the transfer lists.
struct TaskListEntry {
  Task task;
  QString fileName;
  qint64 fileSize = 0;
  QString mediaType;  // the resource file's stored media type name
  QString resourceName;
  std::optional<QString> localUri;

  bool operator==(const TaskListEntry &other) const = default;
  QString toString() const;
};

// A downloaded file on this device; one per resource file.
struct LocalFile {
  QString resourceFileId;
  QString userId;
  QString localUri;
  qint64 size = 0;
  bool exists = false;
  QDateTime updatedAt;

  bool operator==(const LocalFile &other) const = default;
  QString toString() const;
  static LocalFile fromRow(const db::LocalFileRow &row);
  db::LocalFilesCompanion toCompanion() const;
};

}  // namespace ovra
