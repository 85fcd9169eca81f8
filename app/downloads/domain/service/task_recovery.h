#pragma once
// Repair of the rows a previous run left behind: legacy rows, completed rows, missing files and tasks
// that were active when the app ended.

#include "app/downloads/domain/service/task_commands.h"
#include "app/downloads/domain/service/task_service_context.h"

namespace ovra {

class TaskRecovery {
 public:
  TaskRecovery(TaskServiceContext &context, TaskCommands &commands) : c_(context), commands_(commands) {}

  QCoro::Task<void> recoverInterruptedTasks(bool autoResume);
  // Local files recorded as present but gone from disk; a completed task of one is marked failed.
  QCoro::Task<void> reconcileLocalFiles(std::optional<QString> resourceId);

 private:
  QCoro::Task<void> migrateLegacyTasks();
  QCoro::Task<void> repairCompletedTasks();

  TaskServiceContext &c_;
  TaskCommands &commands_;
};

}  // namespace ovra
