#include "app/downloads/domain/service/task_recovery.h"

#include "app/downloads/domain/service/task_service.h"

namespace ovra {

QCoro::Task<void> TaskRecovery::recoverInterruptedTasks(bool autoResume) {
  co_await migrateLegacyTasks();
  const std::vector<TaskStatus> active{TaskStatus::waiting, TaskStatus::parsing, TaskStatus::queued,
                                       TaskStatus::downloading, TaskStatus::verifying};
  // Every interrupted row, however many: a row left out would stay "downloading" with nothing behind it.
  const Result<std::vector<Task>> listed = co_await c_.tasks->listByStatuses(active, TaskRepository::kEveryRow);
  if (listed.isFailure()) co_return;
  const std::vector<Task> interrupted = listed.value();
  co_await repairCompletedTasks();
  co_await reconcileLocalFiles(std::nullopt);
  if (interrupted.empty()) co_return;
  const TaskStatus next = autoResume ? TaskStatus::waiting : TaskStatus::paused;
  QStringList taskIds;
  QStringList fileIds;
  for (const Task &task : interrupted) {
    taskIds << task.id;
    fileIds << task.resourceFileId;
  }
  // One transaction, so the watched task lists re-read once rather than once per row.
  co_await c_.tasks->updateStatuses(taskIds, next);
  try {
    const QString fileStatus = autoResume ? QStringLiteral("queued") : QStringLiteral("paused");
    co_await c_.resources->setFilesDownloadStatus(fileIds, fileStatus);
  } catch (...) {
    c_.logger.warning(QStringLiteral("set file download status failed"), {{"count", fileIds.size()}},
                      std::current_exception());
  }
  c_.logger.info(QStringLiteral("interrupted tasks recovered"),
                 {{"count", qint64(interrupted.size())}, {"autoResume", autoResume}});
}

QCoro::Task<void> TaskRecovery::migrateLegacyTasks() {
  const Result<std::vector<Task>> listed = co_await c_.tasks->listAll();
  if (listed.isFailure()) co_return;
  std::vector<Task> legacy;
  for (const Task &task : listed.value()) {
    if (task.status != TaskStatus::deleted && (!task.fileIndex || !task.isSubmitted())) legacy.push_back(task);
  }
  if (legacy.empty()) co_return;
  int completed = 0;
  int heldPaused = 0;
  for (const Task &task : legacy) {
    bool failed = false;
    try {
      const std::optional<TaskResourceFileInfo> file = co_await c_.resources->findFile(task.resourceFileId);
      std::optional<TaskResourceInfo> resource;
      const std::optional<QString> resourceId = task.resourceId ? task.resourceId
                                                : file          ? std::optional<QString>(file->resourceId)
                                                                : std::nullopt;
      if (resourceId) resource = co_await c_.resources->findResource(*resourceId);
      if (resource && resource->deleted) resource.reset();
      if (!file || !resource || resource->infoHash.isEmpty()) {
        co_await c_.tasks->updateStatus(task.id, TaskStatus::paused);
        ++heldPaused;
        continue;
      }
      const Result<std::optional<LocalFile>> local = co_await c_.localFiles->findByResourceFile(task.resourceFileId);
      const std::optional<LocalFile> localFile = local.valueOrNull().value_or(std::optional<LocalFile>());
      const bool done = file->downloadStatus == QStringLiteral("completed") && localFile && localFile->exists;
      TaskChanges changes;
      changes.engineTaskId = engineTaskIdForInfoHash(resource->infoHash);
      changes.fileIndex = file->fileIndex;
      changes.updatedAt = c_.clock->nowUtc();
      const Task migrated = task.copyWith(done ? TaskStatus::completed : TaskStatus::paused, changes);
      const Result<Task> saved = co_await c_.tasks->save(migrated);
      if (saved.isFailure()) saved.error()->raise();
      const QString fileStatus = done ? QStringLiteral("completed") : QStringLiteral("paused");
      co_await c_.setFileStatus(task.resourceFileId, fileStatus);
      if (done) {
        ++completed;
      } else {
        ++heldPaused;
      }
    } catch (...) {
      c_.logger.warning(QStringLiteral("legacy task migration failed, kept paused"), {{"taskId", task.id}},
                        std::current_exception());
      failed = true;
    }
    if (failed) {
      co_await c_.tasks->updateStatus(task.id, TaskStatus::paused);
      ++heldPaused;
    }
  }
  c_.logger.info(QStringLiteral("legacy tasks migrated"),
                 {{"total", qint64(legacy.size())}, {"completed", completed}, {"heldPaused", heldPaused}});
}

QCoro::Task<void> TaskRecovery::repairCompletedTasks() {
  try {
    const std::vector<TaskStatus> completedOnly{TaskStatus::completed};
    const Result<std::vector<Task>> listed = co_await c_.tasks->listByStatuses(completedOnly);
    if (listed.isFailure() || listed.value().empty()) co_return;
    const std::vector<Task> done = listed.value();
    QStringList ids;
    for (const Task &task : done) ids << task.resourceFileId;
    const auto found = co_await c_.localFiles->findByResourceFiles(ids);
    const QHash<QString, LocalFile> files = found.valueOrNull().value_or(QHash<QString, LocalFile>());
    QStringList present;
    for (const Task &task : done) {
      const auto it = files.constFind(task.resourceFileId);
      if (it != files.cend() && it->exists) present << task.resourceFileId;
    }
    if (!present.isEmpty()) {
      co_await c_.resources->setFilesDownloadStatus(present, QStringLiteral("completed"));
      c_.logger.info(QStringLiteral("completed file statuses repaired"), {{"count", present.size()}});
    }
    int cleared = 0;
    for (const Task &task : done) {
      if (!task.errorCode) continue;
      co_await c_.tasks->updateStatus(task.id, TaskStatus::completed);
      ++cleared;
    }
    if (cleared > 0) c_.logger.info(QStringLiteral("completed task error codes cleared"), {{"count", cleared}});
  } catch (...) {
    c_.logger.warning(QStringLiteral("repair completed file statuses failed"), {}, std::current_exception());
  }
}

QCoro::Task<void> TaskRecovery::reconcileLocalFiles(std::optional<QString> resourceId) {
  try {
    const Result<std::vector<Task>> listed = co_await c_.tasks->listAll();
    const std::vector<Task> tasks = listed.valueOrNull().value_or(std::vector<Task>());
    QHash<QString, LocalFile> files;
    if (resourceId && !resourceId->isEmpty()) {
      std::optional<TaskResourceInfo> detail;
      try {
        detail = co_await c_.resources->getDetail(*resourceId);
      } catch (...) {
      }
      if (detail && !detail->fileIds.isEmpty()) {
        const auto found = co_await c_.localFiles->findByResourceFiles(detail->fileIds);
        files = found.valueOrNull().value_or(QHash<QString, LocalFile>());
      }
    } else {
      QStringList ids;
      for (const Task &t : tasks) {
        if (t.status != TaskStatus::deleted && !ids.contains(t.resourceFileId)) ids << t.resourceFileId;
      }
      if (!ids.isEmpty()) {
        const auto found = co_await c_.localFiles->findByResourceFiles(ids);
        files = found.valueOrNull().value_or(QHash<QString, LocalFile>());
      }
    }
    if (files.isEmpty()) co_return;
    int count = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
      const LocalFile &file = it.value();
      if (!file.exists || file.localUri.isEmpty() || StorageService::fileExists(file.localUri)) continue;
      co_await c_.localFiles->setExists(it.key(), false);
      const Task *owner = nullptr;
      for (const Task &t : tasks) {
        if (t.status != TaskStatus::deleted && t.resourceFileId == it.key()) {
          owner = &t;
          break;
        }
      }
      if (owner && owner->status == TaskStatus::completed) {
        co_await commands_.markFailed(owner->id, QStringLiteral("TASK_LOCAL_FILE_MISSING"));
      }
      if (!owner || owner->status == TaskStatus::completed) {
        co_await c_.setFileStatus(it.key(), QStringLiteral("notDownloaded"));
      }
      ++count;
    }
    if (count > 0) {
      c_.logger.warning(QStringLiteral("missing local files reconciled"),
                        {{"count", count}, {"resourceId", resourceId ? JsonMap(*resourceId) : JsonMap()}});
    }
  } catch (...) {
    c_.logger.warning(QStringLiteral("reconcile missing local files failed"), {}, std::current_exception());
  }
}

}  // namespace ovra
