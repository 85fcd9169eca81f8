#pragma once
// The files of a task on disk: where the engine has (or will have) one, and removing a file or a task's
// folder without ever reaching outside the downloads folder.

#include "app/downloads/domain/service/task_service_context.h"

namespace ovra {

class TaskLocalFiles {
 public:
  explicit TaskLocalFiles(TaskServiceContext &context) : c_(context) {}

  // Where the engine has (or will have) a file of a torrent; none when unknown or unsafe.
  QCoro::Task<std::optional<QString>> resolveFilePath(QString engineTaskId, std::optional<qint64> fileIndex);
  // Both raise StorageError. A path outside the downloads folder (or the task's folder when known) is
  // left alone; a link is removed itself, never what it points at.
  void deleteLocalFile(const QString &uriOrPath, const std::optional<QString> &engineTaskId = std::nullopt) const;
  void deleteTaskDirectory(const QString &folder) const;

 private:
  TaskServiceContext &c_;
};

// A file's path inside its torrent joined to the task folder: leading separators dropped, and none when a
// segment is empty, ".", "..", a drive or holds a NUL, or the result would leave the folder.
std::optional<QString> resolveTaskFilePath(const QString &taskFolder, const QString &pathInTorrent);

}  // namespace ovra
