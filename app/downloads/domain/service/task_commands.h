#pragma once
// The task operations a user sets off, and the store operations other parts ask for: turning chosen
// files into tasks, deleting a task (alone, with its file, or with the torrent's data), downloading
// again, pinning, the queue order, requeueing, and marking a task failed.

#include "app/downloads/domain/service/task_local_files.h"
#include "app/downloads/domain/service/task_service_context.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace ovra {

class TaskCommands {
 public:
  TaskCommands(TaskServiceContext &context, TaskLocalFiles &files) : c_(context), files_(files) {}

  // The chosen ids split against a resource's files: new ones by file index, already downloaded ones,
  // and ids that name no file; duplicates are dropped.
  struct DownloadSelection {
    std::vector<TaskResourceFileInfo> files;
    std::vector<TaskResourceFileInfo> alreadyDownloaded;
    QStringList unknown;
  };
  static DownloadSelection splitSelection(const QStringList &chosen, const std::vector<TaskResourceFileInfo> &files);

  // All guarded: failures come back as a Failure and are logged.
  QCoro::Task<Result<void>> markFailed(QString taskId, QString errorCode);
  // Waiting rows for the chosen files; the scheduler starts them.
  QCoro::Task<Result<std::vector<Task>>> createDownloadTasks(QStringList resourceFileIds, QString resourceId);
  QCoro::Task<Result<void>> deleteTask(QString taskId, bool deleteFiles, bool deleteTorrentData);
  QCoro::Task<Result<Task>> redownloadTask(QString taskId);
  QCoro::Task<Result<void>> setPinned(QString taskId, bool pinned);
  QCoro::Task<Result<void>> setUserRanks(std::vector<std::pair<QString, qint64>> ranks);
  // Back to waiting for the scheduler; a finished task cannot be continued.
  QCoro::Task<Result<void>> requeueTask(QString taskId);

 private:
  QCoro::Task<std::vector<Task>> createTasksBody(QStringList resourceFileIds, QString resourceId);
  QCoro::Task<void> deleteTaskBody(QString taskId, bool deleteFiles, bool deleteTorrentData);
  QCoro::Task<void> removeEngineTask(QString engineTaskId, bool deleteFiles);
  QCoro::Task<void> detachEngineFile(QString engineTaskId, qint64 fileIndex);
  QCoro::Task<void> recheckAfterDataDelete(QString engineTaskId, QString taskId);
  QCoro::Task<bool> siblingsHoldLocalFiles(std::vector<Task> rows, QString taskId);
  QCoro::Task<void> deleteTorrentData(QString engineTaskId, std::vector<Task> rows);

  TaskServiceContext &c_;
  TaskLocalFiles &files_;
};

}  // namespace ovra
