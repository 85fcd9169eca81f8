/*
 * Starts and stops the engine's work for single tasks and keeps the task row and the file status
 * in line with it. Starting resumes the torrent, adding it again if the engine refuses, then
 * selects the file and marks the row as downloading. Several tasks can share one torrent, so
 * stopping looks at the sibling rows to choose between dropping one file and pausing the torrent.
 * The order of engine call and row write differs between pausing and suspending. Reannouncing,
 * boosting and engine recovery leave the rows alone.
 */
#include "app/downloads/domain/service/task_engine_control.h"

#include <algorithm>

namespace ovra {

// Works on the caller's copy of the task and does not load it again. The status in that copy is
// what markDownloading later expects to find in the row. A copy that is already downloading
// succeeds without an engine call.
QCoro::Task<Result<void>> TaskEngineControl::startTask(Task task) {
  auto body = [this, task]() -> QCoro::Task<void> {
    if (task.status == TaskStatus::downloading) co_return;
    if (isFinishedTaskStatus(task.status)) failTaskValidation("任务已结束，不能启动");
    c_.history.forgetReassert(task.id);
    co_await resumeEngineTask(task);
    co_await restoreFileSelection(task);
    co_await markDownloading(task);
  };
  const QString failureText = QStringLiteral("start task failed");
  const JsonMap data = JsonMap{{"taskId", task.id}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

// Unlike startTask, this loads the row afresh and accepts only paused or failed tasks.
QCoro::Task<Result<void>> TaskEngineControl::resumeTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    if (task.status != TaskStatus::paused && task.status != TaskStatus::failed) failTaskValidation("当前状态不能继续");
    co_await resumeEngineTask(task);
    co_await restoreFileSelection(task);
    co_await markDownloading(task);
  };
  const QString failureText = QStringLiteral("resume task failed");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskEngineControl::pauseTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    const bool pausable = task.status == TaskStatus::downloading || task.status == TaskStatus::queued ||
                          task.status == TaskStatus::waiting || task.status == TaskStatus::parsing;
    if (!pausable) failTaskValidation("当前状态不能暂停");
    // Checked before the row is written, since holdEngineTask reads the engine id without testing
    // it.
    if (!task.isSubmitted()) failTaskValidation("任务尚未提交到下载引擎");
    // The row is paused before the engine hears of it. An engine event sent between the file's removal
    // from the selection and a later row write would find a "downloading" row whose file is not selected,
    // and the event rules would select the file again: the paused file would go on downloading.
    const Result<void> written = co_await c_.tasks->updateStatus(task.id, TaskStatus::paused);
    if (written.isFailure()) written.error()->raise();
    co_await c_.setFileStatus(task.resourceFileId, QStringLiteral("paused"));
    co_await holdEngineTask(task);
  };
  const QString failureText = QStringLiteral("pause task failed");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

// The write goes through only if the row still has the status held in `task`. A task loaded as
// waiting whose row became completed in the meantime keeps completed.
QCoro::Task<void> TaskEngineControl::markDownloading(Task task) {
  // The engine's replies come back through the event loop, and its events are applied meanwhile: the
  // event that finds the file complete may already have written the row. Overwritten with "downloading",
  // a completed row would stay so, as a finished torrent sends no further event to correct it.
  const Result<bool> written = co_await c_.tasks->updateStatusFrom(task.id, task.status, TaskStatus::downloading);
  if (written.isFailure()) written.error()->raise();
  // Losing to another writer is no failure: the start still reports success, and the file's status
  // is left to whoever changed the row.
  if (!written.value()) {
    c_.logger.info(QStringLiteral("task changed while starting, kept as it is"), {{"taskId", task.id}});
    co_return;
  }
  co_await c_.setFileStatus(task.resourceFileId, QStringLiteral("downloading"));
}

// Stops the engine's work for a task whose row is already paused. The caller must have made sure
// that the task was submitted. Engine refusals are only logged, so the pause holds either way.
QCoro::Task<void> TaskEngineControl::holdEngineTask(Task task) {
  const QString engineTaskId = *task.engineTaskId;
  // A task without a file index stands for the whole torrent, so no siblings are looked up and the
  // torrent is paused directly.
  bool pauseTorrent = !task.fileIndex;
  if (task.fileIndex) {
    // The file leaves the selection, so a sibling that keeps or later resumes the torrent fetches none
    // of it. An engine without the torrent's metadata refuses this; the torrent is still stopped below.
    try {
      co_await c_.engine->setFilePriority(engineTaskId, *task.fileIndex, FilePriority::skip);
      c_.logger.info(QStringLiteral("file removed from download selection"),
                     {{"taskId", task.id}, {"fileIndex", *task.fileIndex}});
    } catch (const AppError &error) {
      c_.logger.info(QStringLiteral("engine has no such task while pausing"), {{"taskId", task.id}}, error);
    }
    // With no other file of the torrent active, the torrent itself stops: left running for no file it
    // would go on sharing what it has, and a paused task shares nothing. Rows that cannot be read leave
    // it running: stopping it could stall a sibling.
    const Result<std::vector<Task>> rows = co_await c_.tasks->listByEngineTaskId(engineTaskId);
    // Pausing file 1 while the task for file 2 is downloading only drops file 1; once no sibling
    // holds the torrent, the torrent is paused as well.
    if (rows.isSuccess()) {
      pauseTorrent = true;
      for (const Task &row : rows.value()) {
        if (row.id != task.id && holdsEngineTorrent(row.status)) pauseTorrent = false;
      }
    }
  }
  if (!pauseTorrent) co_return;
  try {
    co_await c_.engine->pauseTask(engineTaskId);
  } catch (const AppError &error) {
    c_.logger.info(QStringLiteral("engine has no such task while pausing"), {{"taskId", task.id}}, error);
  }
}

// Puts a running task back in line. A task that is not downloading is left alone and counts as a
// success. The engine is released before the row changes, so if the sibling rows cannot be read,
// the row still says downloading.
QCoro::Task<Result<void>> TaskEngineControl::suspendTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    if (task.status != TaskStatus::downloading) co_return;
    co_await releaseEngineTask(task);
    const Result<void> written = co_await c_.tasks->updateStatus(task.id, TaskStatus::waiting);
    if (written.isFailure()) written.error()->raise();
    co_await c_.setFileStatus(task.resourceFileId, QStringLiteral("queued"));
  };
  const QString failureText = QStringLiteral("suspend task failed");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

// Stops only the engine's side; the row and the file's status stay as they are. A task that was
// never submitted has nothing to release, which is a success.
QCoro::Task<Result<void>> TaskEngineControl::releaseEngineTaskById(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    if (task.isSubmitted()) co_await releaseEngineTask(task);
  };
  const QString failureText = QStringLiteral("release engine failed");
  const JsonMap data = JsonMap{{"taskId", taskId}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskEngineControl::reannounceTask(QString taskId, QString reason) {
  auto body = [this, taskId, reason]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    if (isFinishedTaskStatus(task.status)) failTaskValidation("任务已结束，无需重新获取节点");
    if (!task.isSubmitted()) failTaskValidation("任务尚未提交到下载引擎");
    // An engine error is not caught here, as it is when pausing. It reaches the guard and the
    // caller gets a failure, because the nudge is all this operation does.
    co_await c_.engine->forceReannounce(*task.engineTaskId);
    c_.logger.info(QStringLiteral("peer discovery nudged"), {{"taskId", taskId}, {"reason", reason}});
  };
  const QString failureText = QStringLiteral("reannounce task failed");
  const JsonMap data = JsonMap{{"taskId", taskId}, {"reason", reason}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskEngineControl::boostTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    if (isFinishedTaskStatus(task.status)) failTaskValidation("任务已结束，无需提升传输");
    if (!task.isSubmitted()) failTaskValidation("任务尚未提交到下载引擎");
    // As with reannouncing, the engine call is the whole operation, so its error becomes the
    // result.
    co_await c_.engine->boostTransfer(*task.engineTaskId);
    c_.logger.info(QStringLiteral("transfer boosted"), {{"taskId", taskId}, {"reason", "acceleration"}});
  };
  const QString failureText = QStringLiteral("boost task failed");
  const JsonMap data = JsonMap{{"taskId", taskId}, {"reason", "acceleration"}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::warning, failureText, data, body);
  co_return result;
}

// Reports whether the engine has a working session, and creates one only if the status says there
// is none. Exceptions from the engine come back as false, so the caller has one answer to test.
QCoro::Task<bool> TaskEngineControl::recoverEngine() {
  try {
    const TorrentEngineStatus status = co_await c_.engine->getEngineStatus();
    if (status.initialized) co_return true;
    c_.logger.warning(QStringLiteral("torrent engine session unavailable, re-initializing"),
                      {{"backend", status.backend ? JsonMap(*status.backend) : JsonMap()}});
    // Initializing can return normally and still leave no session, so the new status decides the
    // answer.
    const TorrentEngineStatus again = co_await c_.engine->initialize();
    c_.logger.info(QStringLiteral("torrent engine re-initialized"), {{"initialized", again.initialized}});
    co_return again.initialized;
  } catch (...) {
    // The engine answers a session it cannot create with TORRENT_ENGINE_UNAVAILABLE: that is "not
    // recovered", like every other failure here.
    c_.logger.warning(QStringLiteral("torrent engine recovery failed"), {}, std::current_exception());
    co_return false;
  }
}

QCoro::Task<void> TaskEngineControl::resumeEngineTask(Task task) {
  if (!task.isSubmitted()) failTaskValidation("任务尚未提交到下载引擎");
  const QString directory = c_.taskDirectory(*task.engineTaskId);
  // C++ does not allow co_await inside a catch handler, so the handler only sets this flag and the
  // torrent is added again after it.
  bool reAdd = false;
  try {
    co_await c_.engine->resumeTask(*task.engineTaskId, directory);
  } catch (const AppError &error) {
    c_.logger.info(QStringLiteral("resume requires re-adding torrent"), {{"taskId", task.id}}, error);
    reAdd = true;
  }
  if (reAdd) co_await reAddEngineTask(task);
}

// Adds the torrent to the engine from its magnet link, under the same id and directory as before.
// Failures are raised, since without the torrent there is nothing to start.
QCoro::Task<void> TaskEngineControl::reAddEngineTask(Task task) {
  if (!task.isSubmitted()) failTaskValidation("任务尚未提交到下载引擎");
  if (!task.resourceId || !task.fileIndex) failTaskValidation("任务缺少引擎信息，无法继续下载");
  const TaskResourceInfo resource = co_await c_.resources->getDetail(*task.resourceId);
  if (!resource.magnet || resource.magnet->isEmpty()) failTaskValidation("资源缺少 Magnet，无法继续下载");
  const Result<std::vector<Task>> siblings = co_await c_.tasks->listByEngineTaskId(*task.engineTaskId);
  // The request names the files to fetch, so siblings that are downloading must be in it or they
  // would stop. The task's own file is put in first because its row does not say downloading yet.
  // If the siblings cannot be read, only that file is selected.
  std::vector<qint64> indexes{*task.fileIndex};
  for (const Task &sibling : siblings.valueOrNull().value_or(std::vector<Task>())) {
    if (sibling.status == TaskStatus::downloading && sibling.fileIndex) indexes.push_back(*sibling.fileIndex);
  }
  // std::unique drops only neighbouring repeats, hence the sort: {4, 2, 4} becomes {2, 4, 4} and
  // then {2, 4}.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  AddTaskRequest request;
  request.taskId = *task.engineTaskId;
  request.magnet = *resource.magnet;
  request.downloadPath = c_.taskDirectory(*task.engineTaskId);
  request.selectedFileIndexes = indexes;
  co_await c_.engine->addTask(request);
  // The engine has a fresh torrent now, so a limit remembered as sent no longer applies and has to
  // be forgotten.
  c_.notifyLimitCache(*task.engineTaskId);
}

// Undoes the skip priority that pausing or releasing may have set; without this the torrent would
// run but not fetch the file. A refusal is logged and the start continues.
QCoro::Task<void> TaskEngineControl::restoreFileSelection(Task task) {
  if (!task.fileIndex || !task.isSubmitted()) co_return;
  try {
    co_await c_.engine->setFilePriority(*task.engineTaskId, *task.fileIndex, FilePriority::normal);
  } catch (const AppError &error) {
    c_.logger.info(QStringLiteral("file selection restore deferred"),
                   {{"taskId", task.id}, {"fileIndex", *task.fileIndex}}, error);
  }
}

// Frees the engine for a task that is to wait. Unlike holdEngineTask it raises when the sibling
// rows cannot be read, and only siblings marked downloading keep the torrent running.
QCoro::Task<void> TaskEngineControl::releaseEngineTask(Task task) {
  if (!task.isSubmitted()) failTaskValidation("任务尚未提交到下载引擎");
  const Result<std::vector<Task>> rows = co_await c_.tasks->listByEngineTaskId(*task.engineTaskId);
  if (rows.isFailure()) rows.error()->raise();
  bool otherRunning = false;
  for (const Task &row : rows.value()) {
    if (row.id != task.id && row.status == TaskStatus::downloading) otherRunning = true;
  }
  try {
    // With files 1 and 2 both downloading, releasing file 1 skips just that file. With file 2
    // waiting or paused, the torrent is paused. Without a file index nothing can be skipped, so
    // the torrent is paused even if a sibling runs.
    if (!otherRunning || !task.fileIndex) {
      co_await c_.engine->pauseTask(*task.engineTaskId);
    } else {
      co_await c_.engine->setFilePriority(*task.engineTaskId, *task.fileIndex, FilePriority::skip);
    }
  } catch (const AppError &error) {
    c_.logger.info(QStringLiteral("engine has no such task while releasing"), {{"taskId", task.id}}, error);
  }
}

}  // namespace ovra
