#pragma once
// What the task service needs of the resource store: the download state shown on resource files, and
// a resource's magnet link and files. The resource store implements it over its repository.

#include <QCoroTask>
#include <QStringList>

#include <optional>
#include <vector>

namespace ovra {

struct TaskResourceInfo {
  QString id;
  QString infoHash;
  std::optional<QString> magnet;
  bool deleted = false;
  QStringList fileIds;
  bool vaulted = false;
};

struct TaskResourceFileInfo {
  QString id;
  QString resourceId;
  qint64 fileIndex = 0;
  QString downloadStatus;
  // Filled by listFiles.
  qint64 size = 0;
  QString path;
  QString name;
  QString mediaType;
};

class TaskResources {
 public:
  virtual ~TaskResources() = default;
  // `status` is the stored name of the file's download state ("notDownloaded", "completed", ...).
  virtual QCoro::Task<void> setFileDownloadStatus(QString resourceFileId, QString status) = 0;
  // All listed files in one write.
  virtual QCoro::Task<void> setFilesDownloadStatus(QStringList resourceFileIds, QString status) = 0;
  // The resource with its file ids; throws when it cannot be read or does not exist.
  virtual QCoro::Task<TaskResourceInfo> getDetail(QString resourceId) = 0;
  virtual QCoro::Task<std::optional<TaskResourceFileInfo>> findFile(QString resourceFileId) = 0;
  // None when there is no such resource; the file ids are left empty.
  virtual QCoro::Task<std::optional<TaskResourceInfo>> findResource(QString resourceId) = 0;
  // Every file of the resource with its size, path, name and media type, file index ascending.
  virtual QCoro::Task<std::vector<TaskResourceFileInfo>> listFiles(QString resourceId) = 0;
};

}  // namespace ovra
