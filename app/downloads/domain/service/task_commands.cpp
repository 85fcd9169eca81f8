/*
 * Carries out the changes a user asks of download tasks, keeping the task rows, the file statuses,
 * the local files and the engine in step. Each public operation puts its work in a body that
 * raises on a failed store result, and a guard turns what was raised back into a Result. Creating
 * only writes waiting rows and never calls the engine. Deleting settles the engine first, then
 * removes the row, then the file and its record. Downloading again is a delete followed by a
 * create, so it depends on both.
 */
#include "app/downloads/domain/service/task_commands.h"

#include "app/core/analytics/error_reporter.h"
#include "app/downloads/domain/service/task_service.h"

#include <QSet>

#include <algorithm>
#include <set>

namespace ovra {

QCoro::Task<Result<void>> TaskCommands::markFailed(QString taskId, QString errorCode) {
  // The captures live in the closure, not in the coroutine's frame, so `body` has to stay a named
  // local until the await on it has finished.
  auto body = [this, taskId, errorCode]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    const Result<void> written = co_await c_.tasks->updateStatus(taskId, TaskStatus::failed, errorCode);
    if (written.isFailure()) written.error()->raise();
    // Written after the row, so a failed row write leaves the file's status as it was.
    co_await c_.setFileStatus(task.resourceFileId, QStringLiteral("failed"));
    c_.logger.warning(QStringLiteral("task marked as failed"), {{"taskId", taskId}, {"errorCode", errorCode}});
  };
  Result<void> result = co_await runGuarded(body);
  co_return result;
}

// Sorts each distinct id into one of three groups. Chosen {c, a, a, x}, with a at index 0 and c at
// index 2, neither completed, and x not in the resource, gives files {a, c} and unknown {x}.
TaskCommands::DownloadSelection TaskCommands::splitSelection(const QStringList &chosen,
                                                             const std::vector<TaskResourceFileInfo> &files) {
  DownloadSelection out;
  QSet<QString> seen;
  for (const QString &id : chosen) {
    if (seen.contains(id)) continue;
    seen.insert(id);
    const auto file = std::find_if(files.begin(), files.end(), [&id](const auto &f) { return f.id == id; });
    if (file == files.end()) {
      out.unknown << id;
    } else if (file->downloadStatus == QLatin1String("completed")) {
      out.alreadyDownloaded.push_back(*file);
    } else {
      out.files.push_back(*file);
    }
  }
  // The tasks are later created in this order, so rows follow the torrent's file order and not the
  // order of the user's clicks.
  std::stable_sort(out.files.begin(), out.files.end(),
                   [](const auto &a, const auto &b) { return a.fileIndex < b.fileIndex; });
  return out;
}

// The login, the resource and the selection are all checked before the first row is deleted or
// inserted, so a refused request leaves the stored tasks as they were.
QCoro::Task<std::vector<Task>> TaskCommands::createTasksBody(QStringList resourceFileIds, QString resourceId) {
  const std::optional<QString> userId = co_await c_.tasks->currentUserId();
  if (!userId || userId->isEmpty()) {
    throw ApiError(AppErrorCode::authenticationRequired, QStringLiteral("下载需要登录"));
  }
  // The limit is read for the log entry at the end and does not cap the number of rows made here.
  // It stays empty without a membership service, but a failed entitlement lookup still stops the
  // creation.
  std::optional<int> maxConcurrent;
  if (c_.membership) {
    const Result<Entitlements> entitlements = co_await c_.membership->computeEntitlements();
    if (entitlements.isFailure()) entitlements.error()->raise();
    maxConcurrent = entitlements.value().concurrency;
  }
  // Counted before the inserts, so the logged number leaves out the tasks created by this call.
  const Result<qint64> active = co_await c_.tasks->countActive();
  if (active.isFailure()) active.error()->raise();

  const TaskResourceInfo resource = co_await c_.resources->getDetail(resourceId);
  if (!resource.magnet || resource.magnet->isEmpty()) failTaskValidation("资源缺少 Magnet，无法创建下载任务");
  const std::vector<TaskResourceFileInfo> files = co_await c_.resources->listFiles(resourceId);
  const DownloadSelection selection = splitSelection(resourceFileIds, files);
  // Files already downloaded cause a refusal only when nothing else was chosen; in a mixed
  // selection they are skipped and counted in the log.
  if (selection.files.empty()) {
    if (!selection.alreadyDownloaded.empty()) failTaskValidation("所选文件已经下载完成");
    failTaskValidation("请选择要下载的文件");
  }

  // The id comes from the info hash, so the tasks for different files of one torrent share a
  // single engine task. The rows found under it are the siblings.
  const QString engineTaskId = engineTaskIdForInfoHash(resource.infoHash);
  const Result<std::vector<Task>> siblings = co_await c_.tasks->listByEngineTaskId(engineTaskId);
  if (siblings.isFailure()) siblings.error()->raise();
  // An unfinished row already covers its file. Choosing files 0, 1 and 2 while file 1 has such a
  // row creates tasks for 0 and 2 only.
  std::set<qint64> activeIndexes;
  for (const Task &t : siblings.value()) {
    if (!isFinishedTaskStatus(t.status) && t.fileIndex) activeIndexes.insert(*t.fileIndex);
  }
  std::vector<TaskResourceFileInfo> toCreate;
  for (const auto &f : selection.files) {
    if (!activeIndexes.count(f.fileIndex)) toCreate.push_back(f);
  }
  if (toCreate.empty()) failTaskValidation("所选文件已在下载队列中");

  // Finished rows of these files make way for the new ones.
  const Result<std::vector<Task>> all = co_await c_.tasks->listAll();
  if (all.isFailure()) all.error()->raise();
  for (const Task &t : all.value()) {
    if (!isFinishedTaskStatus(t.status)) continue;
    const bool chosen =
        std::any_of(toCreate.begin(), toCreate.end(), [&t](const auto &f) { return f.id == t.resourceFileId; });
    if (!chosen) continue;
    // A finished row that cannot be removed does not stop the new download, so the result is
    // dropped on purpose.
    const Result<void> removed = co_await c_.tasks->deleteById(t.id);
    Q_UNUSED(removed);
  }

  std::vector<Task> created;
  for (const auto &f : toCreate) {
    const Result<Task> made =
        co_await c_.tasks->createTask(engineTaskId, f.id, f.fileIndex, f.size, resourceId, true, TaskStatus::waiting);
    if (made.isFailure()) made.error()->raise();
    created.push_back(made.value());
    // The row says waiting while the file says queued. Requeueing and suspending write the same
    // pair, so a change to one of these places concerns the others too.
    co_await c_.setFileStatus(f.id, QStringLiteral("queued"));
  }

  // The log lists the files that were already active together with the new ones; the set keeps
  // them in ascending order without repeats.
  std::set<qint64> queued = activeIndexes;
  for (const auto &f : toCreate) queued.insert(f.fileIndex);
  nlohmann::json queuedList = nlohmann::json::array();
  for (qint64 index : queued) queuedList.push_back(index);
  JsonMap data{{"resourceId", resourceId},
               {"files", qint64(created.size())},
               {"skippedDownloaded", qint64(selection.alreadyDownloaded.size())},
               {"activeTasks", active.value()},
               {"queuedFileIndexes", queuedList}};
  data["maxConcurrentTasks"] = maxConcurrent ? nlohmann::json(*maxConcurrent) : nlohmann::json();
  c_.logger.info(QStringLiteral("download tasks created"), data);
  co_return created;
}

QCoro::Task<Result<std::vector<Task>>> TaskCommands::createDownloadTasks(QStringList resourceFileIds,
                                                                         QString resourceId) {
  auto body = [this, resourceFileIds, resourceId]() -> QCoro::Task<std::vector<Task>> {
    std::vector<Task> created = co_await createTasksBody(resourceFileIds, resourceId);
    co_return created;
  };
  Result<std::vector<Task>> result = co_await runGuarded(body);
  if (result.isFailure()) {
    c_.logger.warning(QStringLiteral("create download task failed"), {{"resourceId", resourceId}}, result.error());
    // The reporter takes an exception pointer, and std::current_exception() gives one only inside
    // a handler. The stored error is therefore raised and caught again just for the report; the
    // caller still gets the Result.
    try {
      result.error()->raise();
    } catch (...) {
      ErrorReporter::reportDownloadError(std::current_exception(), QStringLiteral("create"));
    }
  }
  co_return result;
}

// Takes the whole torrent out of the engine. An engine that refuses, for instance because it no
// longer has the torrent, must not block the deletion of the rows, so an AppError is only logged.
QCoro::Task<void> TaskCommands::removeEngineTask(QString engineTaskId, bool deleteFiles) {
  try {
    co_await c_.engine->removeTask(engineTaskId, deleteFiles);
  } catch (const AppError &error) {
    c_.logger.info(QStringLiteral("engine task already gone while deleting"),
                   {{"reason", error.wireCode()}, {"deleteFiles", deleteFiles}});
  }
  // Runs after a refusal too: a torrent added again later under the same id must not meet a limit
  // remembered from before.
  c_.notifyLimitCache(engineTaskId);
}

// Stops the download of one file while the torrent stays in the engine for its siblings. A refusal
// is logged and the deletion goes on.
QCoro::Task<void> TaskCommands::detachEngineFile(QString engineTaskId, qint64 fileIndex) {
  try {
    co_await c_.engine->setFilePriority(engineTaskId, fileIndex, FilePriority::skip);
  } catch (const AppError &error) {
    c_.logger.info(QStringLiteral("engine file detach skipped"),
                   {{"taskId", engineTaskId}, {"reason", error.wireCode()}});
  }
}

// The torrent stays in the engine although one file's data was removed from disk, so the engine
// has to compare its pieces with the disk again. The deletion is done by then, so a refused
// recheck is only logged.
QCoro::Task<void> TaskCommands::recheckAfterDataDelete(QString engineTaskId, QString taskId) {
  try {
    co_await c_.engine->recheckTask(engineTaskId);
    c_.logger.info(QStringLiteral("torrent recheck after data delete"),
                   {{"taskId", taskId}, {"engineTaskId", engineTaskId}});
  } catch (const AppError &error) {
    c_.logger.info(QStringLiteral("recheck after data delete skipped"),
                   {{"taskId", taskId}, {"engineTaskId", engineTaskId}}, error);
  }
}

// Looks for another task of the torrent whose file is still on disk. The task being deleted is
// passed over, since its own copy is about to go.
QCoro::Task<bool> TaskCommands::siblingsHoldLocalFiles(std::vector<Task> rows, QString taskId) {
  for (const Task &t : rows) {
    if (t.id == taskId) continue;
    const Result<std::optional<LocalFile>> local = co_await c_.localFiles->findByResourceFile(t.resourceFileId);
    if (local.isSuccess() && local.value() && local.value()->exists) co_return true;
  }
  co_return false;
}

// Removes everything kept for a torrent, with `rows` holding all its tasks, including the one the
// user picked. A store failure raises at once, so the rows after it are not reached.
QCoro::Task<void> TaskCommands::deleteTorrentData(QString engineTaskId, std::vector<Task> rows) {
  c_.history.forgetTorrent(engineTaskId, rows);
  // The engine lets go of the torrent before the directory is deleted, so it is not writing there
  // meanwhile. It is told to keep the files because the next step removes the directory as a
  // whole.
  co_await removeEngineTask(engineTaskId, false);
  files_.deleteTaskDirectory(c_.taskDirectory(engineTaskId));
  for (const Task &t : rows) {
    const Result<void> removed = co_await c_.tasks->deleteById(t.id);
    if (removed.isFailure()) removed.error()->raise();
    c_.history.forgetTask(t.id, engineTaskId, t.fileIndex);
    const Result<void> local = co_await c_.localFiles->deleteByResourceFile(t.resourceFileId);
    if (local.isFailure()) local.error()->raise();
    co_await c_.setFileStatus(t.resourceFileId, QStringLiteral("notDownloaded"));
  }
  c_.logger.info(QStringLiteral("torrent data deleted"),
                 {{"engineTaskId", engineTaskId}, {"tasks", qint64(rows.size())}});
}

QCoro::Task<void> TaskCommands::deleteTaskBody(QString taskId, bool deleteFiles, bool deleteTorrentData) {
  const Result<std::optional<Task>> found = co_await c_.tasks->findById(taskId);
  if (found.isFailure()) found.error()->raise();
  // A task that is already gone counts as deleted, so asking twice succeeds both times.
  if (!found.value()) co_return;
  const Task task = *found.value();
  const Result<std::optional<LocalFile>> localFound = co_await c_.localFiles->findByResourceFile(task.resourceFileId);
  const std::optional<LocalFile> local = localFound.isSuccess() ? localFound.value() : std::nullopt;

  std::optional<QString> enginePath;
  bool hasActiveSiblings = false;
  if (task.isSubmitted()) {
    const QString engineId = *task.engineTaskId;
    const Result<std::vector<Task>> listed = co_await c_.tasks->listByEngineTaskId(engineId);
    if (listed.isFailure()) listed.error()->raise();
    const std::vector<Task> rows = listed.value();
    if (deleteTorrentData) {
      // The `this->` is needed: the bool parameter of the same name hides the method.
      co_await this->deleteTorrentData(engineId, rows);
      c_.logger.info(QStringLiteral("download task deleted"),
                     {{"taskId", taskId}, {"deleteFiles", deleteFiles}, {"deleteTorrentData", deleteTorrentData}});
      co_return;
    }
    // The engine has to be asked for the path now, as further down the torrent may have left it.
    // This is needed only when the file is to be deleted and no existing local copy is on record.
    if (deleteFiles && !(local && local->exists))
      enginePath = co_await files_.resolveFilePath(engineId, task.fileIndex);
    hasActiveSiblings = std::any_of(rows.begin(), rows.end(), [&task](const Task &t) {
      return t.id != task.id && !isFinishedTaskStatus(t.status);
    });
    // No other unfinished task needs the torrent, so it leaves the engine. If a finished sibling
    // still has its file on disk, the engine must keep the data, and only this task's own file is
    // deleted below.
    if (!hasActiveSiblings) {
      c_.history.forgetTorrent(engineId, rows);
      const bool siblingCopies = co_await siblingsHoldLocalFiles(rows, task.id);
      co_await removeEngineTask(engineId, deleteFiles && !siblingCopies);
    } else if (task.fileIndex && (!isFinishedTaskStatus(task.status) || deleteFiles)) {
      co_await detachEngineFile(engineId, *task.fileIndex);
    }
  }

  const Result<void> removed = co_await c_.tasks->deleteById(task.id);
  if (removed.isFailure()) removed.error()->raise();
  c_.history.forgetTask(task.id, task.engineTaskId, task.fileIndex);

  if (deleteFiles) {
    const QString path = local && !local->localUri.isEmpty() ? local->localUri : enginePath.value_or(QString());
    if (!path.isEmpty()) files_.deleteLocalFile(path, task.engineTaskId);
    const Result<void> forgotten = co_await c_.localFiles->deleteByResourceFile(task.resourceFileId);
    if (forgotten.isFailure()) forgotten.error()->raise();
    // Only a torrent kept for its siblings can be rechecked; in the other case it has already left
    // the engine. The recheck has to follow the file's deletion, or it would find the data still
    // there.
    if (hasActiveSiblings && task.fileIndex) co_await recheckAfterDataDelete(*task.engineTaskId, task.id);
  }
  co_await c_.setFileStatus(task.resourceFileId, QStringLiteral("notDownloaded"));
  c_.logger.info(QStringLiteral("download task deleted"),
                 {{"taskId", taskId}, {"deleteFiles", deleteFiles}, {"deleteTorrentData", deleteTorrentData}});
}

QCoro::Task<Result<void>> TaskCommands::deleteTask(QString taskId, bool deleteFiles, bool deleteTorrentData) {
  auto body = [this, taskId, deleteFiles, deleteTorrentData]() -> QCoro::Task<void> {
    co_await deleteTaskBody(taskId, deleteFiles, deleteTorrentData);
  };
  const QString failureText = QStringLiteral("delete task failed");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

// Deletes the old task before creating the new one, because creation refuses a file that has an
// unfinished row or is marked completed. The delete clears both. The new task has a new id, which
// is what the caller gets.
QCoro::Task<Result<Task>> TaskCommands::redownloadTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<Task> {
    const Task task = co_await c_.loadTask(taskId);
    // Checked before the delete: without a resource id the task could not be created again and
    // would simply be lost.
    if (!task.resourceId || task.resourceId->isEmpty()) failTaskValidation("任务缺少资源信息，无法重新下载");
    // Only a completed task has its file deleted. For any other status the data on disk is kept.
    const Result<void> deleted = co_await deleteTask(taskId, task.status == TaskStatus::completed, false);
    if (deleted.isFailure()) deleted.error()->raise();
    const QStringList chosen{task.resourceFileId};
    const QString resourceId = *task.resourceId;
    const Result<std::vector<Task>> created = co_await createDownloadTasks(chosen, resourceId);
    if (created.isFailure()) created.error()->raise();
    if (created.value().empty()) failTaskValidation("重新下载失败：没有可重建的任务");
    const Task first = created.value().front();
    c_.logger.info(QStringLiteral("task re-download created"), {{"taskId", taskId}, {"newTaskId", first.id}});
    co_return first;
  };
  Result<Task> result = co_await runGuarded(body);
  if (result.isFailure()) c_.logger.warning(QStringLiteral("redownload failed"), {{"taskId", taskId}}, result.error());
  co_return result;
}

// Changes the row alone; the engine and the file's status are not involved.
QCoro::Task<Result<void>> TaskCommands::setPinned(QString taskId, bool pinned) {
  auto body = [this, taskId, pinned]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    const Result<void> written = co_await c_.tasks->setPinned(pinned, task.id);
    if (written.isFailure()) written.error()->raise();
    c_.logger.info(QStringLiteral("task pinned updated"), {{"taskId", taskId}, {"pinned", pinned}});
  };
  const QString failureText = QStringLiteral("set task pinned failed");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskCommands::setUserRanks(std::vector<std::pair<QString, qint64>> ranks) {
  // An empty order is a success and does not reach the store.
  if (ranks.empty()) co_return Success();
  auto body = [this, ranks]() -> QCoro::Task<void> {
    const Result<void> written = co_await c_.tasks->setUserRanks(ranks);
    if (written.isFailure()) written.error()->raise();
  };
  const QString failureText = QStringLiteral("save queue order failed");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

// Hands an unfinished task back to the scheduler without calling the engine. The row is written
// first, so the file is not shown as queued when that write fails.
QCoro::Task<Result<void>> TaskCommands::requeueTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    if (isFinishedTaskStatus(task.status)) failTaskValidation("任务已结束，不能继续");
    const Result<void> written = co_await c_.tasks->updateStatus(task.id, TaskStatus::waiting);
    if (written.isFailure()) written.error()->raise();
    co_await c_.setFileStatus(task.resourceFileId, QStringLiteral("queued"));
  };
  const QString failureText = QStringLiteral("requeue task failed");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

}  // namespace ovra
