/*
 * Answers the task side's questions about resources by awaiting the repository and copying what it
 * gives into flat info types. Download statuses cross this border as names: they are parsed on the
 * way in and written with nameOf on the way out. A failed repository Result is raised as an
 * exception, while a lookup that finds nothing gives an empty optional. The shared repository is
 * the only state kept between calls.
 */
#include "app/resources/domain/store/resource_task_resources.h"

namespace ovra {

namespace {

TaskResourceInfo infoOf(const Resource &resource, QStringList fileIds) {
  TaskResourceInfo info;
  info.id = resource.id;
  info.infoHash = resource.infoHash;
  info.magnet = resource.magnet;
  info.deleted = resource.isRemoved();
  info.vaulted = resource.vaultFlag;
  info.fileIds = std::move(fileIds);
  return info;
}

TaskResourceFileInfo fileInfoOf(const ResourceFile &file) {
  TaskResourceFileInfo info{file.id, file.resourceId, file.fileIndex, nameOf(file.downloadStatus)};
  info.size = file.size;
  info.path = file.path;
  info.name = file.name;
  info.mediaType = nameOf(file.mediaType);
  return info;
}

}  // namespace

// A status name that is not in the table becomes notDownloaded instead of an error, so a misspelt
// name resets the state shown for the file.
QCoro::Task<void> RepositoryTaskResources::setFileDownloadStatus(QString resourceFileId, QString status) {
  const Result<void> done =
      co_await repository_->setFileDownloadStatus(resourceFileId, fileDownloadStatusFromName(status));
  if (done.isFailure()) done.error()->raise();
}

QCoro::Task<void> RepositoryTaskResources::setFilesDownloadStatus(QStringList resourceFileIds, QString status) {
  // An empty list ends here, before the repository is asked.
  if (resourceFileIds.isEmpty()) co_return;
  const Result<void> done =
      co_await repository_->setFilesDownloadStatus(resourceFileIds, fileDownloadStatusFromName(status));
  if (done.isFailure()) done.error()->raise();
}

QCoro::Task<TaskResourceInfo> RepositoryTaskResources::getDetail(QString resourceId) {
  const Result<ResourceDetail> detail = co_await repository_->getDetail(resourceId);
  if (detail.isFailure()) detail.error()->raise();
  QStringList fileIds;
  for (const ResourceFile &file : detail.value().files) fileIds << file.id;
  co_return infoOf(detail.value().resource, fileIds);
}

QCoro::Task<std::optional<TaskResourceFileInfo>> RepositoryTaskResources::findFile(QString resourceFileId) {
  const std::optional<ResourceFile> file = co_await repository_->findFile(resourceFileId);
  if (!file) co_return std::nullopt;
  co_return fileInfoOf(*file);
}

QCoro::Task<std::optional<TaskResourceInfo>> RepositoryTaskResources::findResource(QString resourceId) {
  const std::optional<Resource> resource = co_await repository_->findResource(resourceId);
  if (!resource) co_return std::nullopt;
  // The file ids stay empty because only the resource itself is read; getDetail is the call that
  // fills them.
  co_return infoOf(*resource, {});
}

QCoro::Task<std::vector<TaskResourceFileInfo>> RepositoryTaskResources::listFiles(QString resourceId) {
  const Result<ResourceDetail> detail = co_await repository_->getDetail(resourceId);
  if (detail.isFailure()) detail.error()->raise();
  std::vector<TaskResourceFileInfo> files;
  for (const ResourceFile &file : detail.value().files) files.push_back(fileInfoOf(file));
  co_return files;
}

}  // namespace ovra
