#pragma once
// The one place where the app changes a download task on its own initiative: starting, resuming,
// pausing, suspending and releasing a task in the engine, applying the engine's events to the rows,
// and repairing what a previous run left behind. The work is done by its parts, each over the shared
// context: the engine control, the user's commands, the event rules, the recovery and streaming; this
// class is the one face the rest of the app holds.

#include "app/account/domain/rights/membership_service.h"
#include "app/downloads/domain/service/task_commands.h"
#include "app/downloads/domain/service/task_engine_control.h"
#include "app/downloads/domain/service/task_event_rules.h"
#include "app/downloads/domain/service/task_local_files.h"
#include "app/downloads/domain/service/task_recovery.h"
#include "app/downloads/domain/service/task_service_context.h"
#include "app/downloads/domain/service/task_streaming.h"
#include "app/downloads/domain/streaming/streaming_policy.h"

#include <QSet>

#include <memory>

namespace ovra {

class TaskService {
 public:
  using TrackFn = TaskServiceContext::TrackFn;
  using DownloadReportHook = TaskServiceContext::DownloadReportHook;
  using LimitCacheCallback = TaskServiceContext::LimitCacheCallback;
  using Collaborators = TaskServiceContext::Collaborators;
  using DownloadSelection = TaskCommands::DownloadSelection;

  explicit TaskService(Collaborators collaborators);
  // The parts hold references into this object.
  TaskService(const TaskService &) = delete;
  TaskService &operator=(const TaskService &) = delete;

  // ---- task store operations
  QCoro::Task<Result<void>> markFailed(QString taskId, QString errorCode) {
    return commands_.markFailed(taskId, errorCode);
  }
  QCoro::Task<void> reconcileLocalFiles(std::optional<QString> resourceId = std::nullopt) {
    return recovery_.reconcileLocalFiles(std::move(resourceId));
  }

  // ---- engine-facing operations (guarded: failures come back as a Failure and are logged)
  QCoro::Task<Result<void>> startTask(Task task) { return control_.startTask(std::move(task)); }
  QCoro::Task<Result<void>> resumeTask(QString taskId) { return control_.resumeTask(taskId); }
  QCoro::Task<Result<void>> pauseTask(QString taskId) { return control_.pauseTask(taskId); }
  QCoro::Task<Result<void>> suspendTask(QString taskId) { return control_.suspendTask(taskId); }
  QCoro::Task<Result<void>> releaseEngineTaskById(QString taskId) { return control_.releaseEngineTaskById(taskId); }
  QCoro::Task<Result<void>> reannounceTask(QString taskId, QString reason = QStringLiteral("manual")) {
    return control_.reannounceTask(taskId, reason);
  }
  QCoro::Task<Result<void>> boostTask(QString taskId) { return control_.boostTask(taskId); }
  // True when the engine session is initialized afterwards.
  QCoro::Task<bool> recoverEngine() { return control_.recoverEngine(); }
  QCoro::Task<void> recoverInterruptedTasks(bool autoResume) { return recovery_.recoverInterruptedTasks(autoResume); }

  // These raise (see TaskEngineControl).
  QCoro::Task<void> resumeEngineTask(Task task) { return control_.resumeEngineTask(std::move(task)); }
  QCoro::Task<void> reAddEngineTask(Task task) { return control_.reAddEngineTask(std::move(task)); }
  QCoro::Task<void> releaseEngineTask(Task task) { return control_.releaseEngineTask(std::move(task)); }
  QCoro::Task<void> restoreFileSelection(Task task) { return control_.restoreFileSelection(std::move(task)); }
  QCoro::Task<void> holdEngineTask(Task task) { return control_.holdEngineTask(std::move(task)); }
  QCoro::Task<void> markDownloading(Task task) { return control_.markDownloading(std::move(task)); }

  // ---- engine events
  QCoro::Task<void> applyEngineEvent(TorrentEngineEvent event) { return events_.applyEngineEvent(std::move(event)); }
  QCoro::Task<QSet<QString>> reassertSelection(TorrentTaskSnapshot snapshot, std::vector<Task> tasks) {
    return events_.reassertSelection(std::move(snapshot), std::move(tasks));
  }
  QCoro::Task<void> requestRecheck(Task task, QString reason) {
    return events_.requestRecheck(std::move(task), reason);
  }
  QCoro::Task<void> registerLocalFile(Task task, TorrentFileProgress file) {
    return events_.registerLocalFile(std::move(task), std::move(file));
  }

  QString taskDirectory(const QString &engineTaskId) const { return context_.taskDirectory(engineTaskId); }

  // The scheduler's transfer-limit cache, told of every re-add and remove. The token identifies the
  // installer so that only the current one removes it.
  void setLimitCacheCallback(LimitCacheCallback callback, const void *owner);
  void clearLimitCacheCallback(const void *owner);
  void setDownloadReportHook(DownloadReportHook hook) { context_.downloadReport = std::move(hook); }

  // ---- operations the user sets off (see TaskCommands)
  static DownloadSelection splitSelection(const QStringList &chosen, const std::vector<TaskResourceFileInfo> &files) {
    return TaskCommands::splitSelection(chosen, files);
  }
  QCoro::Task<Result<std::vector<Task>>> createDownloadTasks(QStringList resourceFileIds, QString resourceId) {
    return commands_.createDownloadTasks(resourceFileIds, resourceId);
  }
  QCoro::Task<Result<void>> deleteTask(QString taskId, bool deleteFiles, bool deleteTorrentData = false) {
    return commands_.deleteTask(taskId, deleteFiles, deleteTorrentData);
  }
  QCoro::Task<Result<Task>> redownloadTask(QString taskId) { return commands_.redownloadTask(taskId); }
  QCoro::Task<Result<void>> setPinned(QString taskId, bool pinned) { return commands_.setPinned(taskId, pinned); }
  QCoro::Task<Result<void>> setUserRanks(std::vector<std::pair<QString, qint64>> ranks) {
    return commands_.setUserRanks(std::move(ranks));
  }
  QCoro::Task<Result<void>> requeueTask(QString taskId) { return commands_.requeueTask(taskId); }
  // See TaskLocalFiles.
  QCoro::Task<std::optional<QString>> resolveFilePath(QString engineTaskId, std::optional<qint64> fileIndex) {
    return files_.resolveFilePath(engineTaskId, fileIndex);
  }
  void deleteLocalFile(const QString &uriOrPath, const std::optional<QString> &engineTaskId = std::nullopt) const {
    files_.deleteLocalFile(uriOrPath, engineTaskId);
  }
  void deleteTaskDirectory(const QString &folder) const { files_.deleteTaskDirectory(folder); }
  // Only feeds the log of task creation; without it the entitlements are not read.
  void setMembership(std::shared_ptr<MembershipService> membership) { context_.membership = std::move(membership); }

  // ---- stream-while-downloading calls (see TaskStreaming); failures are logged and returned
  QCoro::Task<Result<void>> prioritizeStreaming(qint64 fileIndex, qint64 positionBytes, qint64 tailBytes,
                                                QString taskId, StreamingPolicy policy) {
    return streaming_.prioritizeStreaming(fileIndex, positionBytes, tailBytes, taskId, policy);
  }
  QCoro::Task<Result<void>> releaseStreaming(QString taskId) { return streaming_.releaseStreaming(taskId); }
  QCoro::Task<Result<LocalStreamHandle>> openLocalStream(QString taskId) { return streaming_.openLocalStream(taskId); }
  QCoro::Task<Result<qint64>> streamBufferAhead(qint64 maxBytes, qint64 positionBytes, QString taskId) {
    return streaming_.streamBufferAhead(maxBytes, positionBytes, taskId);
  }
  QCoro::Task<Result<void>> closeLocalStream(QString streamToken) { return streaming_.closeLocalStream(streamToken); }

  TaskRepository &tasks() const { return *context_.tasks; }
  TorrentEngine &engine() const { return *context_.engine; }
  const Clock &clock() const { return *context_.clock; }

 private:
  TaskServiceContext context_;
  TaskLocalFiles files_{context_};
  TaskEngineControl control_{context_};
  TaskCommands commands_{context_, files_};
  TaskEventRules events_{context_, control_};
  TaskRecovery recovery_{context_, commands_};
  TaskStreaming streaming_{context_};
};

// The engine task id of a resource's info-hash: the engine names tasks by lower-case hex, so a 40 or 64
// digit hex hash is lower-cased; anything else is kept as it is.
QString engineTaskIdForInfoHash(const QString &infoHash);

}  // namespace ovra
