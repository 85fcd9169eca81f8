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
  // What the start-up steps read, in one database job; none where that read failed.
  struct StartupRows {
    std::optional<std::vector<Task>> all;          // as listAll gives them
    std::optional<std::vector<Task>> interrupted;  // every active row
    std::optional<std::vector<Task>> completed;    // as listByStatuses gives them
    std::optional<QHash<QString, LocalFile>> completedFiles;
    std::optional<QHash<QString, LocalFile>> allFiles;  // of the rows of `all` that are not deleted
  };
  QCoro::Task<StartupRows> readStartupRows();

  // Gives whether there were legacy rows (and so whether rows changed).
  QCoro::Task<bool> migrateLegacyTasks(std::vector<Task> listed);
  QCoro::Task<void> repairCompletedTasks(std::vector<Task> done, QHash<QString, LocalFile> files);
  QCoro::Task<void> reconcileFound(std::vector<Task> tasks, QHash<QString, LocalFile> files,
                                   std::optional<QString> resourceId);

  TaskServiceContext &c_;
  TaskCommands &commands_;
};

}  // namespace ovra
