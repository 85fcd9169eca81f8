// Start-up repair of the rows a previous run left behind: legacy rows, completed rows, missing files
// and tasks that were active when the app ended.

#include "app/downloads/domain/service/task_service.h"

namespace ovra {

QCoro::Task<void> TaskService::recoverInterruptedTasks(bool autoResume) {
  co_await migrateLegacyTasks();
  const std::vector<TaskStatus> active{TaskStatus::waiting, TaskStatus::parsing, TaskStatus::queued,
                                       TaskStatus::downloading, TaskStatus::verifying};
  // Every interrupted row, however many: a row left out would stay "downloading" with nothing behind it.
  const Result<std::vector<Task>> listed = co_await tasks_->listByStatuses(active, TaskRepository::kEveryRow);
  if (listed.isFailure()) co_return;
  const std::vector<Task> interrupted = listed.value();
  co_await repairCompletedTasks();
  co_await reconcileLocalFiles(std::nullopt);
  if (interrupted.empty()) co_return;
  const TaskStatus next = autoResume ? TaskStatus::waiting : TaskStatus::paused;
  QStringList taskIds;
  QStringList fileIds;
  for (const Task& task : interrupted) {
    taskIds << task.id;
    fileIds << task.resourceFileId;
  }
  // One transaction, so the watched task lists re-read once rather than once per row.
  co_await tasks_->updateStatuses(taskIds, next);
  try {
    const QString fileStatus = autoResume ? QStringLiteral("queued") : QStringLiteral("paused");
    co_await resources_->setFilesDownloadStatus(fileIds, fileStatus);
  } catch (...) {
    logger_.warning(QStringLiteral("set file download status failed"), {{"count", fileIds.size()}},
                    std::current_exception());
  }
  logger_.info(QStringLiteral("interrupted tasks recovered"),
               {{"count", qint64(interrupted.size())}, {"autoResume", autoResume}});
}

QCoro::Task<void> TaskService::migrateLegacyTasks() {
  const Result<std::vector<Task>> listed = co_await tasks_->listAll();
  if (listed.isFailure()) co_return;
  std::vector<Task> legacy;
  for (const Task& task : listed.value()) {
    if (task.status != TaskStatus::deleted && (!task.fileIndex || !task.isSubmitted())) legacy.push_back(task);
  }
  if (legacy.empty()) co_return;
  int completed = 0;
  int heldPaused = 0;
  for (const Task& task : legacy) {
    bool failed = false;
    try {
      const std::optional<TaskResourceFileInfo> file = co_await resources_->findFile(task.resourceFileId);
      std::optional<TaskResourceInfo> resource;
      const std::optional<QString> resourceId = task.resourceId ? task.resourceId
                                                : file ? std::optional<QString>(file->resourceId)
                                                       : std::nullopt;
      if (resourceId) resource = co_await resources_->findResource(*resourceId);
      if (resource && resource->deleted) resource.reset();
      if (!file || !resource || resource->infoHash.isEmpty()) {
        co_await tasks_->updateStatus(task.id, TaskStatus::paused);
        ++heldPaused;
        continue;
      }
      const Result<std::optional<LocalFile>> local = co_await localFiles_->findByResourceFile(task.resourceFileId);
      const std::optional<LocalFile> localFile = local.valueOrNull().value_or(std::optional<LocalFile>());
      const bool done = file->downloadStatus == QStringLiteral("completed") && localFile && localFile->exists;
      TaskChanges changes;
      changes.engineTaskId = engineTaskIdForInfoHash(resource->infoHash);
      changes.fileIndex = file->fileIndex;
      changes.updatedAt = clock_->nowUtc();
      const Task migrated = task.copyWith(done ? TaskStatus::completed : TaskStatus::paused, changes);
      const Result<Task> saved = co_await tasks_->save(migrated);
      if (saved.isFailure()) saved.error()->raise();
      const QString fileStatus = done ? QStringLiteral("completed") : QStringLiteral("paused");
      co_await setFileStatus(task.resourceFileId, fileStatus);
      if (done) {
        ++completed;
      } else {
        ++heldPaused;
      }
    } catch (...) {
      logger_.warning(QStringLiteral("legacy task migration failed, kept paused"), {{"taskId", task.id}},
                      std::current_exception());
      failed = true;
    }
    if (failed) {
      co_await tasks_->updateStatus(task.id, TaskStatus::paused);
      ++heldPaused;
    }
  }
  logger_.info(QStringLiteral("legacy tasks migrated"),
               {{"total", qint64(legacy.size())}, {"completed", completed}, {"heldPaused", heldPaused}});
}

QCoro::Task<void> TaskService::repairCompletedTasks() {
  try {
    const std::vector<TaskStatus> completedOnly{TaskStatus::completed};
    const Result<std::vector<Task>> listed = co_await tasks_->listByStatuses(completedOnly);
    if (listed.isFailure() || listed.value().empty()) co_return;
    const std::vector<Task> done = listed.value();
    QStringList ids;
    for (const Task& task : done) ids << task.resourceFileId;
    const auto found = co_await localFiles_->findByResourceFiles(ids);
    const QHash<QString, LocalFile> files = found.valueOrNull().value_or(QHash<QString, LocalFile>());
    QStringList present;
    for (const Task& task : done) {
      const auto it = files.constFind(task.resourceFileId);
      if (it != files.cend() && it->exists) present << task.resourceFileId;
    }
    if (!present.isEmpty()) {
      co_await resources_->setFilesDownloadStatus(present, QStringLiteral("completed"));
      logger_.info(QStringLiteral("completed file statuses repaired"), {{"count", present.size()}});
    }
    int cleared = 0;
    for (const Task& task : done) {
      if (!task.errorCode) continue;
      co_await tasks_->updateStatus(task.id, TaskStatus::completed);
      ++cleared;
    }
    if (cleared > 0) logger_.info(QStringLiteral("completed task error codes cleared"), {{"count", cleared}});
  } catch (...) {
    logger_.warning(QStringLiteral("repair completed file statuses failed"), {}, std::current_exception());
  }
}

}  // namespace ovra
