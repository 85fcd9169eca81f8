#include "app/downloads/domain/service/task_service.h"

#include "app/core/run_guarded.h"

#include <QRegularExpression>

#include <algorithm>

namespace ovra {

namespace {

// Runs the body under the guard and logs its failure with the operation's text.
template <class F>
QCoro::Task<Result<void>> guardedTaskOp(AppLogger* log, QString failureText, JsonMap data, F body) {
  Result<void> result = co_await runGuarded(body);
  if (result.isFailure()) log->warning(failureText, data, result.error());
  co_return result;
}

[[noreturn]] void failValidation(const char* message) { throw ValidationError(QString::fromUtf8(message)); }

// A row the engine is working on: the scheduler started it and it has not stopped since.
bool holdsEngineTorrent(TaskStatus status) {
  return status == TaskStatus::downloading || status == TaskStatus::queued || status == TaskStatus::parsing ||
         status == TaskStatus::verifying;
}

bool isFinished(TaskStatus status) {
  return status == TaskStatus::completed || status == TaskStatus::failed || status == TaskStatus::deleted;
}

}  // namespace

QString engineTaskIdForInfoHash(const QString& infoHash) {
  static const QRegularExpression hex(QStringLiteral("^(?:[0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$"));
  return hex.match(infoHash).hasMatch() ? infoHash.toLower() : infoHash;
}

TaskService::TaskService(Collaborators c)
    : tasks_(std::move(c.tasks)),
      localFiles_(std::move(c.localFiles)),
      resources_(std::move(c.resources)),
      engine_(std::move(c.engine)),
      storage_(std::move(c.storage)),
      clock_(c.clock ? c.clock : &Clock::system()),
      track_(std::move(c.track)),
      downloadReport_(std::move(c.downloadReport)) {}

void TaskService::setLimitCacheCallback(LimitCacheCallback callback, const void* owner) {
  limitCache_ = std::move(callback);
  limitCacheOwner_ = owner;
}

void TaskService::clearLimitCacheCallback(const void* owner) {
  if (limitCacheOwner_ != owner) return;
  limitCache_ = {};
  limitCacheOwner_ = nullptr;
}

void TaskService::notifyLimitCache(const QString& engineTaskId) {
  if (limitCache_) limitCache_(engineTaskId);
}

QCoro::Task<Task> TaskService::loadTask(QString taskId) {
  const Result<std::optional<Task>> found = co_await tasks_->findById(taskId);
  if (found.isFailure()) found.error()->raise();
  if (!found.value()) failValidation("任务不存在");
  co_return Task(*found.value());
}

QCoro::Task<void> TaskService::setFileStatus(QString resourceFileId, QString status) {
  // The shown state of a resource file follows the task; a failed write must not stop the task's own.
  try {
    co_await resources_->setFileDownloadStatus(resourceFileId, status);
  } catch (...) {
    logger_.warning(QStringLiteral("set file download status failed"), {{"resourceFileId", resourceFileId}},
                    std::current_exception());
  }
}

QCoro::Task<Result<void>> TaskService::markFailed(QString taskId, QString errorCode) {
  auto body = [this, taskId, errorCode]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    const Result<void> written = co_await tasks_->updateStatus(taskId, TaskStatus::failed, errorCode);
    if (written.isFailure()) written.error()->raise();
    co_await setFileStatus(task.resourceFileId, QStringLiteral("failed"));
    logger_.warning(QStringLiteral("task marked as failed"), {{"taskId", taskId}, {"errorCode", errorCode}});
  };
  Result<void> result = co_await runGuarded(body);
  co_return result;
}

QCoro::Task<void> TaskService::reconcileLocalFiles(std::optional<QString> resourceId) {
  try {
    const Result<std::vector<Task>> listed = co_await tasks_->listAll();
    const std::vector<Task> tasks = listed.valueOrNull().value_or(std::vector<Task>());
    QHash<QString, LocalFile> files;
    if (resourceId && !resourceId->isEmpty()) {
      std::optional<TaskResourceInfo> detail;
      try {
        detail = co_await resources_->getDetail(*resourceId);
      } catch (...) {
      }
      if (detail && !detail->fileIds.isEmpty()) {
        const auto found = co_await localFiles_->findByResourceFiles(detail->fileIds);
        files = found.valueOrNull().value_or(QHash<QString, LocalFile>());
      }
    } else {
      QStringList ids;
      for (const Task& t : tasks) {
        if (t.status != TaskStatus::deleted && !ids.contains(t.resourceFileId)) ids << t.resourceFileId;
      }
      if (!ids.isEmpty()) {
        const auto found = co_await localFiles_->findByResourceFiles(ids);
        files = found.valueOrNull().value_or(QHash<QString, LocalFile>());
      }
    }
    if (files.isEmpty()) co_return;
    int count = 0;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
      const LocalFile& file = it.value();
      if (!file.exists || file.localUri.isEmpty() || StorageService::fileExists(file.localUri)) continue;
      co_await localFiles_->setExists(it.key(), false);
      const Task* owner = nullptr;
      for (const Task& t : tasks) {
        if (t.status != TaskStatus::deleted && t.resourceFileId == it.key()) {
          owner = &t;
          break;
        }
      }
      if (owner && owner->status == TaskStatus::completed) {
        co_await markFailed(owner->id, QStringLiteral("TASK_LOCAL_FILE_MISSING"));
      }
      if (!owner || owner->status == TaskStatus::completed) {
        co_await setFileStatus(it.key(), QStringLiteral("notDownloaded"));
      }
      ++count;
    }
    if (count > 0) {
      logger_.warning(QStringLiteral("missing local files reconciled"),
                      {{"count", count}, {"resourceId", resourceId ? JsonMap(*resourceId) : JsonMap()}});
    }
  } catch (...) {
    logger_.warning(QStringLiteral("reconcile missing local files failed"), {}, std::current_exception());
  }
}

// ---- engine-facing operations -------------------------------------------------------------------

QCoro::Task<Result<void>> TaskService::startTask(Task task) {
  auto body = [this, task]() -> QCoro::Task<void> {
    if (task.status == TaskStatus::downloading) co_return;
    if (isFinished(task.status)) failValidation("任务已结束，不能启动");
    reassertAttempts_.remove(task.id);
    lastReassert_.remove(task.id);
    co_await resumeEngineTask(task);
    co_await restoreFileSelection(task);
    co_await markDownloading(task);
  };
  const QString failureText = QStringLiteral("start task failed");
  const JsonMap data = JsonMap{{"taskId", task.id}};
  Result<void> result = co_await guardedTaskOp(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::resumeTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    if (task.status != TaskStatus::paused && task.status != TaskStatus::failed) failValidation("当前状态不能继续");
    co_await resumeEngineTask(task);
    co_await restoreFileSelection(task);
    co_await markDownloading(task);
  };
  const QString failureText = QStringLiteral("resume task failed");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await guardedTaskOp(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::pauseTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    const bool pausable = task.status == TaskStatus::downloading || task.status == TaskStatus::queued ||
                          task.status == TaskStatus::waiting || task.status == TaskStatus::parsing;
    if (!pausable) failValidation("当前状态不能暂停");
    if (!task.isSubmitted()) failValidation("任务尚未提交到下载引擎");
    // The row is paused before the engine hears of it. An engine event sent between the file's removal
    // from the selection and a later row write would find a "downloading" row whose file is not selected,
    // and the event rules would select the file again: the paused file would go on downloading.
    const Result<void> written = co_await tasks_->updateStatus(task.id, TaskStatus::paused);
    if (written.isFailure()) written.error()->raise();
    co_await setFileStatus(task.resourceFileId, QStringLiteral("paused"));
    co_await holdEngineTask(task);
  };
  const QString failureText = QStringLiteral("pause task failed");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await guardedTaskOp(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<void> TaskService::markDownloading(Task task) {
  // The engine's replies come back through the event loop, and its events are applied meanwhile: the
  // event that finds the file complete may already have written the row. Overwritten with "downloading",
  // a completed row would stay so, as a finished torrent sends no further event to correct it.
  const Result<bool> written = co_await tasks_->updateStatusFrom(task.id, task.status, TaskStatus::downloading);
  if (written.isFailure()) written.error()->raise();
  if (!written.value()) {
    logger_.info(QStringLiteral("task changed while starting, kept as it is"), {{"taskId", task.id}});
    co_return;
  }
  co_await setFileStatus(task.resourceFileId, QStringLiteral("downloading"));
}

QCoro::Task<void> TaskService::holdEngineTask(Task task) {
  const QString engineTaskId = *task.engineTaskId;
  bool pauseTorrent = !task.fileIndex;
  if (task.fileIndex) {
    // The file leaves the selection, so a sibling that keeps or later resumes the torrent fetches none
    // of it. An engine without the torrent's metadata refuses this; the torrent is still stopped below.
    try {
      co_await engine_->setFilePriority(engineTaskId, *task.fileIndex, FilePriority::skip);
      logger_.info(QStringLiteral("file removed from download selection"),
                   {{"taskId", task.id}, {"fileIndex", *task.fileIndex}});
    } catch (const AppError& error) {
      logger_.info(QStringLiteral("engine has no such task while pausing"), {{"taskId", task.id}}, error);
    }
    // With no other file of the torrent active, the torrent itself stops: left running for no file it
    // would go on sharing what it has, and a paused task shares nothing. Rows that cannot be read leave
    // it running: stopping it could stall a sibling.
    const Result<std::vector<Task>> rows = co_await tasks_->listByEngineTaskId(engineTaskId);
    if (rows.isSuccess()) {
      pauseTorrent = true;
      for (const Task& row : rows.value()) {
        if (row.id != task.id && holdsEngineTorrent(row.status)) pauseTorrent = false;
      }
    }
  }
  if (!pauseTorrent) co_return;
  try {
    co_await engine_->pauseTask(engineTaskId);
  } catch (const AppError& error) {
    logger_.info(QStringLiteral("engine has no such task while pausing"), {{"taskId", task.id}}, error);
  }
}

QCoro::Task<Result<void>> TaskService::suspendTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    if (task.status != TaskStatus::downloading) co_return;
    co_await releaseEngineTask(task);
    const Result<void> written = co_await tasks_->updateStatus(task.id, TaskStatus::waiting);
    if (written.isFailure()) written.error()->raise();
    co_await setFileStatus(task.resourceFileId, QStringLiteral("queued"));
  };
  const QString failureText = QStringLiteral("suspend task failed");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await guardedTaskOp(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::releaseEngineTaskById(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    if (task.isSubmitted()) co_await releaseEngineTask(task);
  };
  const QString failureText = QStringLiteral("release engine failed");
  const JsonMap data = JsonMap{{"taskId", taskId}};
  Result<void> result = co_await guardedTaskOp(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::reannounceTask(QString taskId, QString reason) {
  auto body = [this, taskId, reason]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    if (isFinished(task.status)) failValidation("任务已结束，无需重新获取节点");
    if (!task.isSubmitted()) failValidation("任务尚未提交到下载引擎");
    co_await engine_->forceReannounce(*task.engineTaskId);
    logger_.info(QStringLiteral("peer discovery nudged"), {{"taskId", taskId}, {"reason", reason}});
  };
  const QString failureText = QStringLiteral("reannounce task failed");
  const JsonMap data = JsonMap{{"taskId", taskId}, {"reason", reason}};
  Result<void> result = co_await guardedTaskOp(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::boostTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    if (isFinished(task.status)) failValidation("任务已结束，无需提升传输");
    if (!task.isSubmitted()) failValidation("任务尚未提交到下载引擎");
    co_await engine_->boostTransfer(*task.engineTaskId);
    logger_.info(QStringLiteral("transfer boosted"), {{"taskId", taskId}, {"reason", "acceleration"}});
  };
  const QString failureText = QStringLiteral("boost task failed");
  const JsonMap data = JsonMap{{"taskId", taskId}, {"reason", "acceleration"}};
  Result<void> result = co_await guardedTaskOp(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<bool> TaskService::recoverEngine() {
  try {
    const TorrentEngineStatus status = co_await engine_->getEngineStatus();
    if (status.initialized) co_return true;
    logger_.warning(QStringLiteral("torrent engine session unavailable, re-initializing"),
                    {{"backend", status.backend ? JsonMap(*status.backend) : JsonMap()}});
    const TorrentEngineStatus again = co_await engine_->initialize();
    logger_.info(QStringLiteral("torrent engine re-initialized"), {{"initialized", again.initialized}});
    co_return again.initialized;
  } catch (...) {
    // The engine answers a session it cannot create with TORRENT_ENGINE_UNAVAILABLE: that is "not
    // recovered", like every other failure here.
    logger_.warning(QStringLiteral("torrent engine recovery failed"), {}, std::current_exception());
    co_return false;
  }
}

QCoro::Task<void> TaskService::resumeEngineTask(Task task) {
  if (!task.isSubmitted()) failValidation("任务尚未提交到下载引擎");
  const QString directory = taskDirectory(*task.engineTaskId);
  bool reAdd = false;
  try {
    co_await engine_->resumeTask(*task.engineTaskId, directory);
  } catch (const AppError& error) {
    logger_.info(QStringLiteral("resume requires re-adding torrent"), {{"taskId", task.id}}, error);
    reAdd = true;
  }
  if (reAdd) co_await reAddEngineTask(task);
}

QCoro::Task<void> TaskService::reAddEngineTask(Task task) {
  if (!task.isSubmitted()) failValidation("任务尚未提交到下载引擎");
  if (!task.resourceId || !task.fileIndex) failValidation("任务缺少引擎信息，无法继续下载");
  const TaskResourceInfo resource = co_await resources_->getDetail(*task.resourceId);
  if (!resource.magnet || resource.magnet->isEmpty()) failValidation("资源缺少 Magnet，无法继续下载");
  const Result<std::vector<Task>> siblings = co_await tasks_->listByEngineTaskId(*task.engineTaskId);
  std::vector<qint64> indexes{*task.fileIndex};
  for (const Task& sibling : siblings.valueOrNull().value_or(std::vector<Task>())) {
    if (sibling.status == TaskStatus::downloading && sibling.fileIndex) indexes.push_back(*sibling.fileIndex);
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  AddTaskRequest request;
  request.taskId = *task.engineTaskId;
  request.magnet = *resource.magnet;
  request.downloadPath = taskDirectory(*task.engineTaskId);
  request.selectedFileIndexes = indexes;
  co_await engine_->addTask(request);
  notifyLimitCache(*task.engineTaskId);
}

QCoro::Task<void> TaskService::restoreFileSelection(Task task) {
  if (!task.fileIndex || !task.isSubmitted()) co_return;
  try {
    co_await engine_->setFilePriority(*task.engineTaskId, *task.fileIndex, FilePriority::normal);
  } catch (const AppError& error) {
    logger_.info(QStringLiteral("file selection restore deferred"),
                 {{"taskId", task.id}, {"fileIndex", *task.fileIndex}}, error);
  }
}

QCoro::Task<void> TaskService::releaseEngineTask(Task task) {
  if (!task.isSubmitted()) failValidation("任务尚未提交到下载引擎");
  const Result<std::vector<Task>> rows = co_await tasks_->listByEngineTaskId(*task.engineTaskId);
  if (rows.isFailure()) rows.error()->raise();
  bool otherRunning = false;
  for (const Task& row : rows.value()) {
    if (row.id != task.id && row.status == TaskStatus::downloading) otherRunning = true;
  }
  try {
    if (!otherRunning || !task.fileIndex) {
      co_await engine_->pauseTask(*task.engineTaskId);
    } else {
      co_await engine_->setFilePriority(*task.engineTaskId, *task.fileIndex, FilePriority::skip);
    }
  } catch (const AppError& error) {
    logger_.info(QStringLiteral("engine has no such task while releasing"), {{"taskId", task.id}}, error);
  }
}

}  // namespace ovra
