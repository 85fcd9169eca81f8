#pragma once
// What the parts of the task service share: the stores and the engine they work on, one log, what the
// event rules remember of each task (operations elsewhere make them forget it), and the one guard every
// operation runs under.

#include "app/account/domain/rights/membership_service.h"
#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/core/run_guarded.h"
#include "app/core/storage_service.h"
#include "app/downloads/domain/engine/torrent_engine.h"
#include "app/downloads/domain/files/local_file_repository.h"
#include "app/downloads/domain/scheduler/file_speed_estimator.h"
#include "app/downloads/domain/tasks/task_repository.h"
#include "app/downloads/domain/tasks/task_resources.h"

#include <QHash>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

// What the event rules remember between a torrent's events.
struct TaskEngineHistory {
  struct WrittenProgress {
    TaskStatus status;
    std::optional<QString> errorCode;
    double progress;
    qint64 bytes;
    qint64 speed;
    qint64 upload;
    std::optional<qint64> eta;
    bool operator==(const WrittenProgress &other) const = default;
  };

  QHash<QString, WrittenProgress> lastWritten;  // by task id
  FileSpeedEstimator speeds;                    // by "<engine task id>#<file index>"
  QHash<QString, Instant> lastReassert;         // by task id
  QHash<QString, int> reassertAttempts;         // by task id
  QHash<QString, Instant> lastRecheck;          // by engine task id

  static QString speedKey(const QString &engineTaskId, qint64 fileIndex) {
    return engineTaskId + QLatin1Char('#') + QString::number(fileIndex);
  }
  void forgetReassert(const QString &taskId) {
    lastReassert.remove(taskId);
    reassertAttempts.remove(taskId);
  }
  // Drops what is remembered of a file (or of every file of the torrent).
  void forgetTask(const QString &taskId, const std::optional<QString> &engineTaskId, std::optional<qint64> fileIndex) {
    lastWritten.remove(taskId);
    forgetReassert(taskId);
    if (engineTaskId && fileIndex) speeds.drop(speedKey(*engineTaskId, *fileIndex));
  }
  void forgetTorrent(const QString &engineTaskId, const std::vector<Task> &rows) {
    for (const Task &t : rows) forgetTask(t.id, engineTaskId, t.fileIndex);
    lastRecheck.remove(engineTaskId);
  }
};

struct TaskServiceContext {
  // Analytics events ("task_complete", "task_fail"); may be empty.
  using TrackFn = std::function<void(const QString &name, const JsonMap &properties)>;
  // Told once per task that completed, with the file's size; the growth report is wired here.
  using DownloadReportHook = std::function<void(const Task &task, qint64 bytes)>;
  using LimitCacheCallback = std::function<void(const QString &engineTaskId)>;

  struct Collaborators {
    std::shared_ptr<TaskRepository> tasks;
    std::shared_ptr<LocalFileRepository> localFiles;
    std::shared_ptr<TaskResources> resources;
    std::shared_ptr<TorrentEngine> engine;
    std::shared_ptr<StorageService> storage;
    const Clock *clock = nullptr;
    TrackFn track;
    DownloadReportHook downloadReport;
  };

  explicit TaskServiceContext(Collaborators c);

  // The row of a task; raises the store's failure, or "任务不存在".
  QCoro::Task<Task> loadTask(QString taskId);
  // The shown state of a resource file follows the task; a failed write is logged, never raised.
  QCoro::Task<void> setFileStatus(QString resourceFileId, QString status);
  QString taskDirectory(const QString &engineTaskId) const { return storage->taskDownloadDirectory(engineTaskId); }
  void notifyLimitCache(const QString &engineTaskId) const {
    if (limitCache) limitCache(engineTaskId);
  }

  std::shared_ptr<TaskRepository> tasks;
  std::shared_ptr<LocalFileRepository> localFiles;
  std::shared_ptr<TaskResources> resources;
  std::shared_ptr<TorrentEngine> engine;
  std::shared_ptr<StorageService> storage;
  const Clock *clock;
  TrackFn track;
  DownloadReportHook downloadReport;
  std::shared_ptr<MembershipService> membership;
  LimitCacheCallback limitCache;
  const void *limitCacheOwner = nullptr;
  TaskEngineHistory history;
  AppLogger logger{QStringLiteral("task.service")};
};

// A refused operation: the message is what the user reads.
[[noreturn]] void failTaskValidation(const char *message);
// Completed, failed or deleted: nothing more happens to the task.
bool isFinishedTaskStatus(TaskStatus status);
// A row the engine is working on: the scheduler started it and it has not stopped since (only a task
// the engine holds can have these statuses).
bool holdsEngineTorrent(TaskStatus status);
// The engine's id of a submitted task; raises "任务尚未提交到下载引擎" otherwise.
QString requireEngineTaskId(const Task &task);

// Runs an operation's body under the guard; its failure is logged at the given level with the
// operation's text and comes back as the Failure.
template <class F>
auto guardedTaskOp(const AppLogger &log, LogLevel level, QString failureText, JsonMap data, F body)
    -> decltype(runGuarded(body)) {
  auto result = co_await runGuarded(std::move(body));
  if (result.isFailure()) log.log(level, failureText, data, {}, result.error());
  co_return result;
}

}  // namespace ovra
