#pragma once
// The one place where the app changes a download task on its own initiative: starting, resuming,
// pausing, suspending and releasing a task in the engine, applying the engine's events to the rows,
// and repairing what a previous run left behind.

#include "app/account/rights/membership_service.h"
#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/core/storage_service.h"
#include "app/downloads/domain/scheduler/file_speed_estimator.h"
#include "app/downloads/domain/files/local_file_repository.h"
#include "app/downloads/domain/streaming/streaming_policy.h"
#include "app/downloads/domain/tasks/task_repository.h"
#include "app/downloads/domain/tasks/task_resources.h"
#include "app/downloads/domain/engine/torrent_engine.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

namespace ovra {

class TaskService {
 public:
  // Analytics events ("task_complete", "task_fail"); may be empty.
  using TrackFn = std::function<void(const QString& name, const JsonMap& properties)>;
  // Told once per task that completed, with the file's size; the growth report is wired here.
  using DownloadReportHook = std::function<void(const Task& task, qint64 bytes)>;
  using LimitCacheCallback = std::function<void(const QString& engineTaskId)>;

  struct Collaborators {
    std::shared_ptr<TaskRepository> tasks;
    std::shared_ptr<LocalFileRepository> localFiles;
    std::shared_ptr<TaskResources> resources;
    std::shared_ptr<TorrentEngine> engine;
    std::shared_ptr<StorageService> storage;
    const Clock* clock = nullptr;
    TrackFn track;
    DownloadReportHook downloadReport;
  };

  explicit TaskService(Collaborators collaborators);

  // ---- task store operations
  QCoro::Task<Result<void>> markFailed(QString taskId, QString errorCode);
  QCoro::Task<void> reconcileLocalFiles(std::optional<QString> resourceId = std::nullopt);

  // ---- engine-facing operations (guarded: failures come back as a Failure and are logged)
  QCoro::Task<Result<void>> startTask(Task task);
  QCoro::Task<Result<void>> resumeTask(QString taskId);
  QCoro::Task<Result<void>> pauseTask(QString taskId);
  QCoro::Task<Result<void>> suspendTask(QString taskId);
  QCoro::Task<Result<void>> releaseEngineTaskById(QString taskId);
  QCoro::Task<Result<void>> reannounceTask(QString taskId, QString reason = QStringLiteral("manual"));
  QCoro::Task<Result<void>> boostTask(QString taskId);
  // True when the engine session is initialized afterwards.
  QCoro::Task<bool> recoverEngine();
  QCoro::Task<void> recoverInterruptedTasks(bool autoResume);

  // These raise.
  QCoro::Task<void> resumeEngineTask(Task task);
  QCoro::Task<void> reAddEngineTask(Task task);
  QCoro::Task<void> releaseEngineTask(Task task);
  // Never raises an AppError: a refused selection is re-asserted by the event rules.
  QCoro::Task<void> restoreFileSelection(Task task);
  // The engine side of a pause: the file leaves the selection, and the torrent stops when no other file
  // of it is active. Engine failures are logged and ignored.
  QCoro::Task<void> holdEngineTask(Task task);
  // The row of a task the engine now runs becomes downloading, unless it changed while the engine was
  // asked (an event found its file whole on disk and completed it): that newer status stands. Raises.
  QCoro::Task<void> markDownloading(Task task);

  // ---- engine events
  QCoro::Task<void> applyEngineEvent(TorrentEngineEvent event);
  QCoro::Task<QSet<QString>> reassertSelection(TorrentTaskSnapshot snapshot, std::vector<Task> tasks);
  QCoro::Task<void> requestRecheck(Task task, QString reason);
  QCoro::Task<void> registerLocalFile(Task task, TorrentFileProgress file);

  QString taskDirectory(const QString& engineTaskId) const { return storage_->taskDownloadDirectory(engineTaskId); }

  // The scheduler's transfer-limit cache, told of every re-add and remove. The token identifies the
  // installer so that only the current one removes it.
  void setLimitCacheCallback(LimitCacheCallback callback, const void* owner);
  void clearLimitCacheCallback(const void* owner);
  void setDownloadReportHook(DownloadReportHook hook) { downloadReport_ = std::move(hook); }

  // ---- operations the user sets off (task_service_operations.cpp)
  // The chosen ids split against a resource's files: new ones by file index, already downloaded ones,
  // and ids that name no file; duplicates are dropped.
  struct DownloadSelection {
    std::vector<TaskResourceFileInfo> files;
    std::vector<TaskResourceFileInfo> alreadyDownloaded;
    QStringList unknown;
  };
  static DownloadSelection splitSelection(const QStringList& chosen, const std::vector<TaskResourceFileInfo>& files);
  // Waiting rows for the chosen files; the scheduler starts them.
  QCoro::Task<Result<std::vector<Task>>> createDownloadTasks(QStringList resourceFileIds, QString resourceId);
  QCoro::Task<Result<void>> deleteTask(QString taskId, bool deleteFiles, bool deleteTorrentData = false);
  QCoro::Task<Result<Task>> redownloadTask(QString taskId);
  QCoro::Task<Result<void>> setPinned(QString taskId, bool pinned);
  QCoro::Task<Result<void>> setUserRanks(std::vector<std::pair<QString, qint64>> ranks);
  // Back to waiting for the scheduler; a finished task cannot be continued.
  QCoro::Task<Result<void>> requeueTask(QString taskId);
  // Where the engine has (or will have) a file of a torrent; none when unknown or unsafe.
  QCoro::Task<std::optional<QString>> resolveFilePath(QString engineTaskId, std::optional<qint64> fileIndex);
  // Both raise StorageError. A path outside the downloads folder (or the task's folder when known) is
  // left alone; a link is removed itself, never what it points at.
  void deleteLocalFile(const QString& uriOrPath, const std::optional<QString>& engineTaskId = std::nullopt) const;
  void deleteTaskDirectory(const QString& folder) const;
  // Only feeds the log of task creation; without it the entitlements are not read.
  void setMembership(std::shared_ptr<MembershipService> membership) { membership_ = std::move(membership); }

  // ---- stream-while-downloading calls (task_service_streaming.cpp); failures are logged and returned
  QCoro::Task<Result<void>> prioritizeStreaming(qint64 fileIndex, qint64 positionBytes, qint64 tailBytes,
                                                QString taskId, StreamingPolicy policy);
  QCoro::Task<Result<void>> releaseStreaming(QString taskId);
  QCoro::Task<Result<LocalStreamHandle>> openLocalStream(QString taskId);
  QCoro::Task<Result<qint64>> streamBufferAhead(qint64 maxBytes, qint64 positionBytes, QString taskId);
  QCoro::Task<Result<void>> closeLocalStream(QString streamToken);

  TaskRepository& tasks() const { return *tasks_; }
  TorrentEngine& engine() const { return *engine_; }
  const Clock& clock() const { return *clock_; }

 private:
  struct WrittenProgress {
    TaskStatus status;
    std::optional<QString> errorCode;
    double progress;
    qint64 bytes;
    qint64 speed;
    qint64 upload;
    std::optional<qint64> eta;
    bool operator==(const WrittenProgress& other) const = default;
  };

  // What the event rules decided for one task of a torrent's event; its row is written with the
  // event's other rows, its side effects follow.
  struct FileDecision {
    Task current;
    TorrentFileProgress file;
    TaskStatus status = TaskStatus::waiting;
    std::optional<QString> errorCode;
    bool recordExists = false;
    bool missingOnDevice = false;
    // The engine calls the file complete but the disk disagrees: a recheck instead of a write.
    std::optional<QString> recheckReason;
    std::optional<WrittenProgress> write;
  };
  FileDecision decideFile(const TorrentFileProgress& file, const TorrentTaskSnapshot& snapshot, const Task& current,
                          const std::optional<LocalFile>& record);
  // The effects after the rows were written; a file status to set is added to `fileStatuses` (status →
  // resource file ids) so one event sets each status in one write.
  QCoro::Task<void> applyFileEffects(FileDecision decision, std::shared_ptr<QHash<QString, QStringList>> fileStatuses);
  // Decides, writes and applies the effects of an event for these rows; gives the ids of the rows that
  // another operation wrote since they were read (left unwritten, for the caller to read again).
  QCoro::Task<QSet<QString>> judgeRows(TorrentTaskSnapshot snapshot, std::vector<Task> tasks,
                                       std::shared_ptr<QHash<QString, QStringList>> fileStatuses);
  QCoro::Task<Task> loadTask(QString taskId);
  QCoro::Task<void> setFileStatus(QString resourceFileId, QString status);
  void notifyLimitCache(const QString& engineTaskId);
  qint64 fileSpeed(const Task& task, const TorrentFileProgress& file, TaskStatus status);
  QCoro::Task<void> migrateLegacyTasks();
  QCoro::Task<void> repairCompletedTasks();
  void reportCompletion(const Task& task, qint64 bytes);
  // Drops what the event rules remember of a file (or of every file of the torrent).
  void forgetEngineHistory(const QString& taskId, const std::optional<QString>& engineTaskId,
                           std::optional<qint64> fileIndex);
  void forgetTorrentHistory(const QString& engineTaskId, const std::vector<Task>& rows);
  QCoro::Task<void> removeEngineTask(QString engineTaskId, bool deleteFiles);
  QCoro::Task<void> detachEngineFile(QString engineTaskId, qint64 fileIndex);
  QCoro::Task<void> recheckAfterDataDelete(QString engineTaskId, QString taskId);
  QCoro::Task<bool> siblingsHoldLocalFiles(std::vector<Task> rows, QString taskId);
  QCoro::Task<void> deleteTorrentData(QString engineTaskId, std::vector<Task> rows);
  QCoro::Task<std::vector<Task>> createTasksBody(QStringList resourceFileIds, QString resourceId);
  QCoro::Task<void> deleteTaskBody(QString taskId, bool deleteFiles, bool deleteTorrentData);

  std::shared_ptr<TaskRepository> tasks_;
  std::shared_ptr<LocalFileRepository> localFiles_;
  std::shared_ptr<TaskResources> resources_;
  std::shared_ptr<TorrentEngine> engine_;
  std::shared_ptr<StorageService> storage_;
  const Clock* clock_;
  TrackFn track_;
  DownloadReportHook downloadReport_;
  std::shared_ptr<MembershipService> membership_;
  LimitCacheCallback limitCache_;
  const void* limitCacheOwner_ = nullptr;

  QHash<QString, WrittenProgress> lastWritten_;
  FileSpeedEstimator speeds_;
  QHash<QString, Instant> lastReassert_;
  QHash<QString, int> reassertAttempts_;
  QHash<QString, Instant> lastRecheck_;

  AppLogger logger_{QStringLiteral("task.service")};
};

// The engine task id of a resource's info-hash: the engine names tasks by lower-case hex, so a 40 or 64
// digit hex hash is lower-cased; anything else is kept as it is.
QString engineTaskIdForInfoHash(const QString& infoHash);

// A file's path inside its torrent joined to the task folder: leading separators dropped, and none when a
// segment is empty, ".", "..", a drive or holds a NUL, or the result would leave the folder.
std::optional<QString> resolveTaskFilePath(const QString& taskFolder, const QString& pathInTorrent);

}  // namespace ovra
