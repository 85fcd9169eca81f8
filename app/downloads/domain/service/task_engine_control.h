#pragma once
// The engine side of a task: starting, resuming, pausing, suspending and releasing it, the torrent
// re-added when the engine lost it, and the row marked downloading once the engine runs it.

#include "app/downloads/domain/service/task_service_context.h"

namespace ovra {

class TaskEngineControl {
 public:
  explicit TaskEngineControl(TaskServiceContext &context) : c_(context) {}

  // Guarded: failures come back as a Failure and are logged.
  QCoro::Task<Result<void>> startTask(Task task);
  QCoro::Task<Result<void>> resumeTask(QString taskId);
  QCoro::Task<Result<void>> pauseTask(QString taskId);
  QCoro::Task<Result<void>> suspendTask(QString taskId);
  QCoro::Task<Result<void>> releaseEngineTaskById(QString taskId);
  QCoro::Task<Result<void>> reannounceTask(QString taskId, QString reason);
  QCoro::Task<Result<void>> boostTask(QString taskId);
  // True when the engine session is initialized afterwards.
  QCoro::Task<bool> recoverEngine();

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

  TaskServiceContext &c_;
};

}  // namespace ovra
