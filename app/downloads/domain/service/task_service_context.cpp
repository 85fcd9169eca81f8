/*
 * Loads rows, writes shown file states and answers status questions for the parts of the task
 * service. Refusals are raised as ValidationError, for the guard around an operation to turn into
 * a Failure.
 */
#include "app/downloads/domain/service/task_service_context.h"

namespace ovra {

// A null clock is replaced by the system clock, so the parts can use it without a check.
TaskServiceContext::TaskServiceContext(Collaborators c)
    : tasks(std::move(c.tasks)),
      localFiles(std::move(c.localFiles)),
      resources(std::move(c.resources)),
      engine(std::move(c.engine)),
      storage(std::move(c.storage)),
      clock(c.clock ? c.clock : &Clock::system()),
      track(std::move(c.track)),
      downloadReport(std::move(c.downloadReport)) {}

QCoro::Task<Task> TaskServiceContext::loadTask(QString taskId) {
  const Result<std::optional<Task>> found = co_await tasks->findById(taskId);
  if (found.isFailure()) found.error()->raise();
  // A read that succeeds but finds no row is a refusal, distinct from the store failure raised
  // above.
  if (!found.value()) failTaskValidation("任务不存在");
  co_return Task(*found.value());
}

QCoro::Task<void> TaskServiceContext::setFileStatus(QString resourceFileId, QString status) {
  // The shown state of a resource file follows the task; a failed write must not stop the task's own.
  try {
    co_await resources->setFileDownloadStatus(resourceFileId, status);
  } catch (...) {
    logger.warning(QStringLiteral("set file download status failed"), {{"resourceFileId", resourceFileId}},
                   std::current_exception());
  }
}

void failTaskValidation(const char *message) { throw ValidationError(QString::fromUtf8(message)); }

bool isFinishedTaskStatus(TaskStatus status) {
  return status == TaskStatus::completed || status == TaskStatus::failed || status == TaskStatus::deleted;
}

// Waiting is left out: such a row has not been started yet.
bool holdsEngineTorrent(TaskStatus status) {
  return status == TaskStatus::downloading || status == TaskStatus::queued || status == TaskStatus::parsing ||
         status == TaskStatus::verifying;
}

QString requireEngineTaskId(const Task &task) {
  // Checked before the dereference below, which needs an id to be present.
  if (!task.isSubmitted()) failTaskValidation("任务尚未提交到下载引擎");
  return *task.engineTaskId;
}

}  // namespace ovra
