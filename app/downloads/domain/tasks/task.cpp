/*
 * Converts tasks and local file records between their typed form, database rows, JSON and log
 * text. Enums are stored as words: each enum value is the index of its word in a table, so writing
 * is a lookup and reading is a search. Reading is lenient, and an unknown word becomes a default
 * or an empty value instead of an error. The rest is the small rules that go with a task, such as
 * its effective priority and the bounds on its downloaded bytes.
 */
#include "app/downloads/domain/tasks/task.h"

#include "app/core/json.h"
#include "embedding/torrent_protocol.h"

#include <algorithm>
#include <array>

namespace ovra {

namespace {

// The engine's status words in the order of TaskStatus, and the app's own "deleted", which only a stored
// task has.
constexpr std::array<const char *, 9> kStatusTexts{
    task_status::kWaiting,     task_status::kParsing,   task_status::kQueued,
    task_status::kDownloading, task_status::kPaused,    task_status::kCompleted,
    task_status::kFailed,      task_status::kVerifying, "deleted"};
// Ties the table length to the last enum value: deleted is 8, so 9 words are needed. It catches a
// missing word but not two words in the wrong order.
static_assert(kStatusTexts.size() == std::size_t(TaskStatus::deleted) + 1);
// The order of this table and the next must follow their enums, since the values are cast to and
// from the index. Inserting a word in the middle shifts the meaning of those after it.
constexpr std::array<const char *, 8> kProtocolTexts{"magnet", "torrent", "http",    "https",
                                                     "ftp",    "ed2k",    "thunder", "unknown"};
constexpr std::array<const char *, 4> kPriorityTexts{"low", "normal", "high", "vip"};

// Returns the position of the word, or nullopt if it is not in the table. The comparison is exact
// and case-sensitive, so "Paused" does not match "paused".
template <std::size_t N>
std::optional<int> indexOfText(const std::array<const char *, N> &texts, const QString &text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == QLatin1String(texts[i])) return int(i);
  }
  return std::nullopt;
}

std::optional<QString> optionalText(const std::optional<QString> &text) { return text; }

}  // namespace

// The value is used as an index without a bounds check, so it must be one of the declared enum
// values.
QString taskStatusText(TaskStatus status) { return QString::fromLatin1(kStatusTexts[std::size_t(status)]); }

// An unknown word reads as waiting, so a stored row with such a status still loads.
TaskStatus parseTaskStatus(const QString &text) {
  const auto index = indexOfText(kStatusTexts, text);
  return index ? TaskStatus(*index) : TaskStatus::waiting;
}

// Holds the statuses apart from deleted. The list is built on the first call and returned by
// reference from then on.
const std::vector<TaskStatus> &listedTaskStatuses() {
  static const std::vector<TaskStatus> listed{TaskStatus::waiting,     TaskStatus::parsing,  TaskStatus::queued,
                                              TaskStatus::downloading, TaskStatus::paused,   TaskStatus::completed,
                                              TaskStatus::failed,      TaskStatus::verifying};
  return listed;
}

QStringList taskStatusTexts(const std::vector<TaskStatus> &statuses) {
  QStringList out;
  for (TaskStatus status : statuses) out << taskStatusText(status);
  return out;
}

QString transferProtocolText(TransferProtocol protocol) {
  return QString::fromLatin1(kProtocolTexts[std::size_t(protocol)]);
}

TransferProtocol parseTransferProtocol(const QString &text) {
  const auto index = indexOfText(kProtocolTexts, text);
  return index ? TransferProtocol(*index) : TransferProtocol::unknown;
}

QString taskPriorityText(TaskPriority priority) { return QString::fromLatin1(kPriorityTexts[std::size_t(priority)]); }

TaskPriority parseTaskPriority(const QString &text) {
  const auto index = indexOfText(kPriorityTexts, text);
  return index ? TaskPriority(*index) : TaskPriority::normal;
}

// Unlike parseTaskPriority it has no default: a missing, empty or unknown word means there is no
// accelerated priority, so effectivePriorityAt falls back to the normal one.
std::optional<TaskPriority> parseAcceleratePriority(const std::optional<QString> &text) {
  if (!text || text->isEmpty()) return std::nullopt;
  const auto index = indexOfText(kPriorityTexts, *text);
  if (!index) return std::nullopt;
  return TaskPriority(*index);
}

// The word "completed" is what StreamingController compares a file's status with to choose local
// playback.
QString fileDownloadStatusForTask(TaskStatus status) {
  switch (status) {
    case TaskStatus::completed:
      return QStringLiteral("completed");
    case TaskStatus::downloading:
      return QStringLiteral("downloading");
    case TaskStatus::queued:
      return QStringLiteral("queued");
    case TaskStatus::paused:
      return QStringLiteral("paused");
    case TaskStatus::failed:
      return QStringLiteral("failed");
    // Waiting, parsing, verifying and deleted tasks end up here.
    default:
      return QStringLiteral("notDownloaded");
  }
}

// The status must be given; an empty field in the changes keeps the current value. Optional fields
// such as etaSeconds can therefore be replaced but not emptied, and errorCode has its own flag for
// that.
Task Task::copyWith(TaskStatus newStatus, const TaskChanges &changes) const {
  Task out = *this;
  out.status = newStatus;
  if (changes.engineTaskId) out.engineTaskId = changes.engineTaskId;
  if (changes.fileIndex) out.fileIndex = changes.fileIndex;
  if (changes.progress) out.progress = *changes.progress;
  if (changes.downloadedBytes) out.downloadedBytes = *changes.downloadedBytes;
  if (changes.totalBytes) out.totalBytes = *changes.totalBytes;
  if (changes.speed) out.speed = *changes.speed;
  if (changes.uploadSpeed) out.uploadSpeed = *changes.uploadSpeed;
  if (changes.etaSeconds) out.etaSeconds = changes.etaSeconds;
  if (changes.errorCode) out.errorCode = changes.errorCode;
  // Runs after the assignment, so clearing wins when the changes carry both a new code and the
  // flag.
  if (changes.clearErrorCode) out.errorCode.reset();
  if (changes.updatedAt) out.updatedAt = *changes.updatedAt;
  return out;
}

// Acceleration can only raise the priority. The enum order is low 0, normal 1, high 2, vip 3, so a
// high task with an accelerated priority of normal stays high, and with vip it becomes vip. Once
// the acceleration is no longer active at the given time, the normal priority applies again.
TaskPriority Task::effectivePriorityAt(const QDateTime &now) const {
  if (isAcceleratedAt(now) && acceleratePriority && int(*acceleratePriority) > int(priority)) {
    return *acceleratePriority;
  }
  return priority;
}

bool Task::operator==(const Task &o) const {
  return id == o.id && userId == o.userId && resourceFileId == o.resourceFileId && resourceId == o.resourceId &&
         protocol == o.protocol && status == o.status && progress == o.progress &&
         downloadedBytes == o.downloadedBytes && totalBytes == o.totalBytes && speed == o.speed &&
         uploadSpeed == o.uploadSpeed && etaSeconds == o.etaSeconds && errorCode == o.errorCode &&
         accelerateUntil == o.accelerateUntil && createdAt == o.createdAt && updatedAt == o.updatedAt &&
         createdSeq == o.createdSeq && priority == o.priority && pinned == o.pinned && userRank == o.userRank &&
         acceleratePriority == o.acceleratePriority;
}

QString Task::toString() const {
  // progress is a fraction, so 0.5 is shown as 50.0%.
  return QStringLiteral("Task(") + id + QStringLiteral(", ") + taskStatusText(status) + QStringLiteral(", ") +
         QString::number(progress * 100.0, 'f', 1) + QStringLiteral("%)");
}

// Missing file indexes and remaining times are written as null, so their keys are present either
// way. The fields for queue order, such as priority, pinned and userRank, are not included, so
// this JSON does not hold the complete task.
JsonMap Task::toJson() const {
  JsonMap out = JsonMap::object();
  out["id"] = id;
  out["userId"] = optionalText(userId);
  out["resourceFileId"] = resourceFileId;
  out["resourceId"] = optionalText(resourceId);
  out["engineTaskId"] = optionalText(engineTaskId);
  out["fileIndex"] = fileIndex ? JsonMap(*fileIndex) : JsonMap();
  out["protocol"] = transferProtocolText(protocol);
  out["status"] = taskStatusText(status);
  out["progress"] = progress;
  out["downloadedBytes"] = downloadedBytes;
  out["totalBytes"] = totalBytes;
  out["speed"] = speed;
  out["uploadSpeed"] = uploadSpeed;
  out["etaSeconds"] = etaSeconds ? JsonMap(*etaSeconds) : JsonMap();
  out["errorCode"] = optionalText(errorCode);
  out["accelerateUntil"] = Json::isoUtcOrNull(accelerateUntil);
  out["createdAt"] = Json::isoUtcOrNull(createdAt);
  out["updatedAt"] = Json::isoUtcOrNull(updatedAt);
  return out;
}

// Status, protocol and priority words pass through the lenient parsers. A row with an unknown word
// therefore loads with the default, and saving that task through toCompanion writes the default
// word back.
Task Task::fromRow(const db::TaskRow &row) {
  Task t;
  t.id = row.id;
  t.userId = row.userId;
  t.resourceFileId = row.resourceFileId;
  t.resourceId = row.resourceId;
  t.engineTaskId = row.engineTaskId;
  t.fileIndex = row.fileIndex;
  t.protocol = parseTransferProtocol(row.protocol);
  t.status = parseTaskStatus(row.status);
  t.progress = row.progress;
  t.downloadedBytes = row.downloadedBytes;
  t.totalBytes = row.totalBytes;
  t.speed = row.speed;
  t.uploadSpeed = row.uploadSpeed;
  t.etaSeconds = row.etaSeconds;
  t.errorCode = row.errorCode;
  t.accelerateUntil = row.accelerateUntil;
  t.createdAt = row.createdAt;
  t.updatedAt = row.updatedAt;
  t.createdSeq = row.createdSeq;
  t.priority = parseTaskPriority(row.priority);
  t.pinned = row.pinned;
  t.userRank = row.userRank;
  t.acceleratePriority = parseAcceleratePriority(row.acceleratePriority);
  return t;
}

// A negative count becomes 0, and a known total is the upper limit: 120 of 100 bytes gives 100. A
// total of 0 or less counts as unknown and sets no limit, so 120 stays 120.
qint64 boundedDownloadedBytes(qint64 downloadedBytes, qint64 totalBytes) {
  const qint64 atLeastNothing = std::max<qint64>(downloadedBytes, 0);
  return totalBytes > 0 ? std::min(atLeastNothing, totalBytes) : atLeastNothing;
}

db::TasksCompanion Task::toCompanion() const {
  db::TasksCompanion c;
  c.id = id;
  c.userId = userId;
  c.resourceFileId = resourceFileId;
  c.resourceId = resourceId;
  c.engineTaskId = engineTaskId;
  c.fileIndex = fileIndex;
  c.protocol = transferProtocolText(protocol);
  c.status = taskStatusText(status);
  c.progress = progress;
  // The count is bounded only on the way to the database; the task in memory and its JSON keep the
  // raw number.
  c.downloadedBytes = boundedDownloadedBytes(downloadedBytes, totalBytes);
  c.totalBytes = totalBytes;
  c.speed = speed;
  c.uploadSpeed = uploadSpeed;
  c.etaSeconds = etaSeconds;
  c.errorCode = errorCode;
  c.accelerateUntil = accelerateUntil;
  c.createdAt = createdAt;
  c.updatedAt = updatedAt;
  c.createdSeq = createdSeq;
  c.priority = taskPriorityText(priority);
  c.pinned = pinned;
  c.userRank = userRank;
  // No accelerated priority is stored as an empty value, which parseAcceleratePriority reads back
  // as none.
  c.acceleratePriority =
      acceleratePriority ? std::optional<QString>(taskPriorityText(*acceleratePriority)) : std::optional<QString>();
  return c;
}

QString TaskListEntry::toString() const {
  return QStringLiteral("TaskListEntry(") + task.id + QStringLiteral(", ") + fileName + QStringLiteral(", ") +
         taskStatusText(task.status) + QLatin1Char(')');
}

QString LocalFile::toString() const {
  return QStringLiteral("LocalFile(") + resourceFileId + QStringLiteral(", exists: ") +
         (exists ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

LocalFile LocalFile::fromRow(const db::LocalFileRow &row) {
  // The values are matched by position, so their order must follow the field order of LocalFile.
  // Swapping two fields of the same type there would still compile and mix up the data.
  return LocalFile{row.resourceFileId, row.userId, row.localUri, row.size, row.exists, row.updatedAt};
}

db::LocalFilesCompanion LocalFile::toCompanion() const {
  db::LocalFilesCompanion c;
  c.resourceFileId = resourceFileId;
  c.userId = userId;
  c.localUri = localUri;
  c.size = size;
  c.exists = exists;
  c.updatedAt = updatedAt;
  return c;
}

}  // namespace ovra
