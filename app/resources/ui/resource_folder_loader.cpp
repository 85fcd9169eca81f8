/*
 * Loads one resource's folder together with its list index and announces progress through changed.
 * A load carries a generation number, whether it was started by reload or by a bump of the shared
 * revision, and drops its result after either wait once a newer one has begun. Folder and index
 * are stored in one go, so the page never sees an index of other files.
 */
#include "app/resources/ui/resource_folder_loader.h"

#include "app/resources/domain/import/resource_service_providers.h"
#include "app/shell/entry/error_hooks.h"

#include <qcoro/qcorofuture.h>
#include <QtConcurrent/QtConcurrentRun>

namespace ovra {

const StateProvider<int> resourceFoldersRevisionProvider{"resourceFoldersRevisionProvider",
                                                         [](ProviderRef &) { return 0; }};

// The value only has to differ from the last one for listening loaders to reload, as when 3
// becomes 4.
void invalidateResourceFolders(ServiceContainer &container) {
  container.setState(resourceFoldersRevisionProvider, container.read(resourceFoldersRevisionProvider) + 1);
}

ResourceFolderLoader::ResourceFolderLoader(ServiceContainer &container, QString resourceId, QObject *parent)
    : QObject(parent), container_(&container), resourceId_(std::move(resourceId)) {
  revision_ = container.listen(resourceFoldersRevisionProvider, [this](int) { reload(); });
  reload();
}

void ResourceFolderLoader::reload() {
  loading_ = true;
  error_.reset();
  emit changed();
  spawnGuarded(load(++generation_), QStringLiteral("resource folder"));
}

QCoro::Task<void> ResourceFolderLoader::load(int generation) {
  QPointer<ResourceFolderLoader> self(this);
  if (!container_) co_return;
  std::shared_ptr<ResourceService> service;
  try {
    service = container_->read(resourceServiceProvider);
  } catch (...) {
    error_ = AppError::fromCurrent();
    loading_ = false;
    emit changed();
    co_return;
  }
  const Result<ResourceFolder> opened = co_await service->openFolder(resourceId_);
  // A later load supersedes this one.
  if (!self || generation != generation_) co_return;
  if (opened.isFailure()) {
    // folder_ and index_ are left alone, so a failed reload keeps the last folder available beside
    // the error.
    loading_ = false;
    error_ = opened.error();
    emit changed();
    co_return;
  }
  // Shared with the worker, whose copy of the pointer keeps the files alive even if this loader is
  // destroyed meanwhile.
  const auto loaded = std::make_shared<const ResourceFolder>(opened.value());
  // Sorting ten thousand names would hold the UI thread for tens of milliseconds: the index is built
  // here on a worker, from the folder that is never changed again.
  QFuture<std::shared_ptr<ResourceFileListModel::FolderIndex>> indexing = QtConcurrent::run(
      [loaded] { return ResourceFileListModel::prepareIndex(loaded->detail.files, folderrules::FileSortOrder::type); });
  std::shared_ptr<ResourceFileListModel::FolderIndex> index = co_await indexing;
  if (!self || generation != generation_) co_return;
  loading_ = false;
  folder_ = loaded;
  index_ = std::move(index);
  emit changed();
}

}  // namespace ovra
