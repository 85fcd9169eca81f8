/*
 * Brings stored task and file rows back in line with reality, at start-up and on request. The
 * start-up path reads its rows in one job, migrates legacy rows and reads again if there were
 * some, then repairs completed rows, checks recorded files against the disk, and last moves the
 * interrupted rows to waiting or paused. The on-demand path does only the disk check, for one
 * resource or for all live rows. Both end in reconcileFound, which works on the lists it is
 * handed.
 */
#include "app/downloads/domain/service/task_recovery.h"

#include "app/downloads/domain/service/task_service.h"

namespace ovra {

namespace {

// Waiting is included although the engine holds no torrent for such a row, so with autoResume off
// a row that was only waiting its turn is paused as well.
const std::vector<TaskStatus> &interruptedStatuses() {
  static const std::vector<TaskStatus> statuses{TaskStatus::waiting, TaskStatus::parsing, TaskStatus::queued,
                                                TaskStatus::downloading, TaskStatus::verifying};
  return statuses;
}

// The resource file ids of the rows that are not deleted, each once, in list order.
QStringList liveFileIds(const std::vector<Task> &tasks) {
  QStringList ids;
  QSet<QString> seen;
  for (const Task &t : tasks) {
    // The deleted test comes first and does not mark the file as seen: a deleted row of file A
    // followed by a live row of A still lists A once.
    if (t.status == TaskStatus::deleted || seen.contains(t.resourceFileId)) continue;
    seen.insert(t.resourceFileId);
    ids << t.resourceFileId;
  }
  return ids;
}

// One read of a job that makes several: its failure leaves that read out, as a failed store call would.
template <class F>
auto readOrNone(F read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

QCoro::Task<void> TaskRecovery::recoverInterruptedTasks(bool autoResume) {
  // Every read of the steps below is one database job: on a start with thousands of rows, the steps then
  // wait once for the database thread, not once per read behind whatever else the start queued.
  StartupRows rows = co_await readStartupRows();
  if (rows.all) {
    // Without a list of all rows nothing can be recognised as legacy, so a failed read skips the
    // migration for this run.
    const bool migrated = co_await migrateLegacyTasks(*rows.all);
    if (migrated) {
      // Migration may have turned a downloading row into a paused or completed one. Working on the
      // first read would put that row back to waiting below.
      StartupRows reread = co_await readStartupRows();
      rows = std::move(reread);
    }
  }
  // Every interrupted row, however many: a row left out would stay "downloading" with nothing behind it.
  // These are the rows that were active before the repairs below ran.
  if (!rows.interrupted) co_return;
  const std::vector<Task> interrupted = std::move(*rows.interrupted);
  if (rows.completed && !rows.completed->empty()) {
    // A failed file read becomes an empty map: no file is then reported as present, but leftover
    // error codes are still cleared.
    QHash<QString, LocalFile> completedFiles = rows.completedFiles.value_or(QHash<QString, LocalFile>());
    co_await repairCompletedTasks(std::move(*rows.completed), std::move(completedFiles));
  }
  std::vector<Task> all = std::move(rows.all).value_or(std::vector<Task>());
  QHash<QString, LocalFile> allFiles = std::move(rows.allFiles).value_or(QHash<QString, LocalFile>());
  // Must follow repairCompletedTasks, which trusts the recorded exists flag and writes
  // "completed". This step looks at the disk and corrects the files that are gone; in the other
  // order the repair's older map would put "completed" back.
  co_await reconcileFound(std::move(all), std::move(allFiles), std::nullopt);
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
  // The task rows are already written here, so a failure only leaves the shown file states behind
  // and is logged.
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

QCoro::Task<TaskRecovery::StartupRows> TaskRecovery::readStartupRows() {
  // Read before the job is built, because the job is a plain function and cannot await.
  const std::optional<QString> userId = co_await c_.tasks->currentUserId();
  auto job = [userId](db::Connection &c) {
    StartupRows rows;
    rows.all = readOrNone([&] { return TaskRepository::selectAll(c, userId); });
    rows.interrupted =
        readOrNone([&] { return TaskRepository::selectByStatuses(c, interruptedStatuses(), userId, std::nullopt); });
    rows.completed = readOrNone([&] {
      // Completed rows are read up to a limit, unlike the interrupted ones. The disk check is not
      // bound by it, since allFiles covers every live row.
      return TaskRepository::selectByStatuses(c, {TaskStatus::completed}, userId, TaskRepository::kListByStatusesLimit);
    });
    if (rows.completed) {
      QStringList ids;
      for (const Task &task : *rows.completed) ids << task.resourceFileId;
      rows.completedFiles = readOrNone([&] { return LocalFileRepository::selectByResourceFiles(c, ids); });
    }
    if (rows.all) {
      const QStringList ids = liveFileIds(*rows.all);
      rows.allFiles = readOrNone([&] { return LocalFileRepository::selectByResourceFiles(c, ids); });
    }
    return rows;
  };
  try {
    StartupRows rows = co_await c_.tasks->database().run(job);
    co_return rows;
  } catch (...) {
    // The store did not open: every read failed.
  }
  // Every member is none, so recoverInterruptedTasks neither migrates nor repairs and returns
  // without changing a row.
  co_return StartupRows();
}

QCoro::Task<bool> TaskRecovery::migrateLegacyTasks(std::vector<Task> listed) {
  std::vector<Task> legacy;
  for (const Task &task : listed) {
    // The status does not matter unless it is deleted: a completed or failed row lacking a file
    // index or an engine id is migrated too.
    if (task.status != TaskStatus::deleted && (!task.fileIndex || !task.isSubmitted())) legacy.push_back(task);
  }
  if (legacy.empty()) co_return false;
  int completed = 0;
  int heldPaused = 0;
  for (const Task &task : legacy) {
    // A catch handler cannot contain co_await, so it only sets this flag and the pausing write
    // follows after it.
    bool failed = false;
    try {
      const std::optional<TaskResourceFileInfo> file = co_await c_.resources->findFile(task.resourceFileId);
      std::optional<TaskResourceInfo> resource;
      const std::optional<QString> resourceId = task.resourceId ? task.resourceId
                                                : file          ? std::optional<QString>(file->resourceId)
                                                                : std::nullopt;
      if (resourceId) resource = co_await c_.resources->findResource(*resourceId);
      if (resource && resource->deleted) resource.reset();
      // The engine id is derived from the info-hash, so without the file, a live resource and a
      // hash the row cannot be completed. It is paused, still counts as legacy and is tried again
      // on the next start.
      if (!file || !resource || resource->infoHash.isEmpty()) {
        co_await c_.tasks->updateStatus(task.id, TaskStatus::paused);
        ++heldPaused;
        continue;
      }
      const Result<std::optional<LocalFile>> local = co_await c_.localFiles->findByResourceFile(task.resourceFileId);
      const std::optional<LocalFile> localFile = local.valueOrNull().value_or(std::optional<LocalFile>());
      // Both stores must agree: a file shown as "completed" without a local row marked as existing
      // ends paused. A failed local lookup counts as no local file.
      const bool done = file->downloadStatus == QStringLiteral("completed") && localFile && localFile->exists;
      TaskChanges changes;
      changes.engineTaskId = engineTaskIdForInfoHash(resource->infoHash);
      changes.fileIndex = file->fileIndex;
      changes.updatedAt = c_.clock->nowUtc();
      const Task migrated = task.copyWith(done ? TaskStatus::completed : TaskStatus::paused, changes);
      const Result<Task> saved = co_await c_.tasks->save(migrated);
      // Raised so that the catch below pauses and counts the row. Each row lands in one counter,
      // so with 5 legacy rows and 2 completed, heldPaused is 3.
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
  co_return true;
}

QCoro::Task<void> TaskRecovery::repairCompletedTasks(std::vector<Task> done, QHash<QString, LocalFile> files) {
  try {
    QStringList present;
    for (const Task &task : done) {
      const auto it = files.constFind(task.resourceFileId);
      // Files with no local row, or one marked as gone, keep the status they have.
      if (it != files.cend() && it->exists) present << task.resourceFileId;
    }
    if (!present.isEmpty()) {
      co_await c_.resources->setFilesDownloadStatus(present, QStringLiteral("completed"));
      c_.logger.info(QStringLiteral("completed file statuses repaired"), {{"count", present.size()}});
    }
    int cleared = 0;
    for (const Task &task : done) {
      // Only rows that carry a code are rewritten, so an ordinary start causes no writes here.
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
    std::vector<Task> tasks = listed.valueOrNull().value_or(std::vector<Task>());
    QHash<QString, LocalFile> files;
    // An empty id counts as no resource. With a resource its whole file list is checked, including
    // files that no task owns; otherwise only the files of live rows are.
    if (resourceId && !resourceId->isEmpty()) {
      std::optional<TaskResourceInfo> detail;
      // A failed detail read leaves files empty, and reconcileFound then returns without checking
      // anything.
      try {
        detail = co_await c_.resources->getDetail(*resourceId);
      } catch (...) {
      }
      if (detail && !detail->fileIds.isEmpty()) {
        const auto found = co_await c_.localFiles->findByResourceFiles(detail->fileIds);
        files = found.valueOrNull().value_or(QHash<QString, LocalFile>());
      }
    } else {
      const QStringList ids = liveFileIds(tasks);
      if (!ids.isEmpty()) {
        const auto found = co_await c_.localFiles->findByResourceFiles(ids);
        files = found.valueOrNull().value_or(QHash<QString, LocalFile>());
      }
    }
    co_await reconcileFound(std::move(tasks), std::move(files), resourceId);
  } catch (...) {
    c_.logger.warning(QStringLiteral("reconcile missing local files failed"), {}, std::current_exception());
  }
}

QCoro::Task<void> TaskRecovery::reconcileFound(std::vector<Task> tasks, QHash<QString, LocalFile> files,
                                               std::optional<QString> resourceId) {
  try {
    if (files.isEmpty()) co_return;
    int count = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
      const LocalFile &file = it.value();
      // Only a row that claims a file and names its place can be proved wrong, so the disk is
      // asked last.
      if (!file.exists || file.localUri.isEmpty() || StorageService::fileExists(file.localUri)) continue;
      // Once the flag is cleared, the test above skips this file on later passes, so the same loss
      // is not reported again.
      co_await c_.localFiles->setExists(it.key(), false);
      const Task *owner = nullptr;
      for (const Task &t : tasks) {
        if (t.status != TaskStatus::deleted && t.resourceFileId == it.key()) {
          owner = &t;
          break;
        }
      }
      // A task in another state, such as paused or downloading, keeps its status and its file's
      // status; only the exists flag changes.
      if (owner && owner->status == TaskStatus::completed) {
        co_await commands_.markFailed(owner->id, QStringLiteral("TASK_LOCAL_FILE_MISSING"));
      }
      // The owner still reads as completed after markFailed, because tasks is this method's own
      // copy and the failure went to the store. Reloading the row before this test would skip the
      // file status.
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
