#pragma once
// The task service's view of the resource store, over the resource repository: the download state shown
// on resource files, and a resource's magnet link and files.

#include "app/downloads/domain/tasks/task_resources.h"
#include "app/resources/domain/store/resource_repository.h"

#include <memory>

namespace ovra {

class RepositoryTaskResources final : public TaskResources {
 public:
  explicit RepositoryTaskResources(std::shared_ptr<ResourceRepository> repository)
      : repository_(std::move(repository)) {}
  QCoro::Task<void> setFileDownloadStatus(QString resourceFileId, QString status) override;
  QCoro::Task<void> setFilesDownloadStatus(QStringList resourceFileIds, QString status) override;
  // The signed-in user's resource (an id the sync replaced still finds it).
  QCoro::Task<TaskResourceInfo> getDetail(QString resourceId) override;
  QCoro::Task<std::optional<TaskResourceFileInfo>> findFile(QString resourceFileId) override;
  // A removed resource reads as none.
  QCoro::Task<std::optional<TaskResourceInfo>> findResource(QString resourceId) override;
  // The files of the signed-in user's resource, as getDetail reads them.
  QCoro::Task<std::vector<TaskResourceFileInfo>> listFiles(QString resourceId) override;

 private:
  std::shared_ptr<ResourceRepository> repository_;
};

}  // namespace ovra
