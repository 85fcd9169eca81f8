/*
 * Builds the records of a resource from torrent metadata and opens resource folders. openFolder
 * answers a guest preview from memory; otherwise it lets the local files be reconciled, then runs
 * loadFolder, which reads the detail and its local files from the repository. loadFolder and
 * openFolderOrThrow raise their errors, while openFolder returns them as a Result. Code that
 * resumes after a wait checks the flag the destructor clears.
 */
#include "app/resources/domain/import/resource_service.h"

#include "app/core/run_guarded.h"

namespace ovra {

// Apart from the callbacks the dependencies are held by reference or pointer, so they must outlive
// the service.
ResourceService::ResourceService(Dependencies d)
    : repository_(d.repository),
      engine_(d.engine),
      capacity_(d.capacity),
      membership_(d.membership),
      config_(d.config),
      currentUserId_(std::move(d.currentUserId)),
      limiter_(d.limiter),
      metadataCache_(d.metadataCache),
      reconcileLocalFiles_(std::move(d.reconcileLocalFiles)),
      clock_(d.clock),
      timers_(d.timers) {}

// Coroutines and timer callbacks hold their own share of this flag and read it before they touch
// the service again.
ResourceService::~ResourceService() { *alive_ = false; }

// First non-blank name wins: metadata name "  " with link name " Film " gives "Film". With both
// blank a fixed placeholder is used.
QString ResourceService::displayName(const TorrentMetadata &metadata, const MagnetUri &magnet) {
  const QString name = metadata.name.trimmed();
  if (!name.isEmpty()) return name;
  const QString dn = magnet.displayName.value_or(QString()).trimmed();
  return dn.isEmpty() ? QStringLiteral("未命名资源") : dn;
}

std::vector<ResourceFile> ResourceService::buildFiles(const QString &resourceId,
                                                      const std::vector<TorrentFileInfo> &files) {
  std::vector<ResourceFile> out;
  out.reserve(files.size());
  for (const TorrentFileInfo &file : files) {
    out.push_back(ResourceFile::forTorrentFile(resourceId, file.fileIndex, file.path, file.size, file.mimeType));
  }
  return out;
}

// The info-hash comes from the link, not from the metadata, and the file count from the caller.
Resource ResourceService::buildResource(const QString &id, const QString &userId, const MagnetUri &magnet,
                                        const TorrentMetadata &metadata, qint64 fileCount, const QDateTime &now) {
  Resource r;
  r.id = id;
  r.userId = userId;
  r.infoHash = magnet.infoHash;
  r.magnet = magnet.raw;
  r.name = displayName(metadata, magnet);
  r.totalSize = metadata.totalSize;
  r.fileCount = fileCount;
  r.status = ResourceStatus::ready;
  r.createdAt = now.toUTC();
  r.updatedAt = r.createdAt;
  return r;
}

QCoro::Task<Result<ResourceFolder>> ResourceService::openFolder(QString resourceId) {
  const auto preview = guestPreviews_.constFind(resourceId);
  // A preview has no local files, hence the empty second part; reconcile and repository are
  // skipped.
  if (preview != guestPreviews_.cend()) co_return Success(ResourceFolder{*preview, {}});
  const std::shared_ptr<bool> alive = alive_;
  if (reconcileLocalFiles_) {
    try {
      co_await reconcileLocalFiles_(resourceId);
    } catch (...) {
      if (*alive) {
        log_.warning(QStringLiteral("local file reconcile failed; open folder anyway"), {{"resourceId", resourceId}},
                     std::current_exception());
      }
    }
  }
  // Needed after a successful reconcile too, since loadFolder uses repository_.
  if (!*alive) co_return Failure(CancelledError(QStringLiteral("资源服务已关闭")));
  auto operation = [this, resourceId] { return loadFolder(resourceId); };
  Result<ResourceFolder> result = co_await runGuarded(operation);
  co_return result;
}

QCoro::Task<ResourceFolder> ResourceService::openFolderOrThrow(QString resourceId) {
  const Result<ResourceFolder> folder = co_await openFolder(resourceId);
  if (folder.isFailure()) folder.error()->raise();
  co_return ResourceFolder(folder.value());
}

QCoro::Task<ResourceFolder> ResourceService::loadFolder(QString resourceId) {
  const Result<ResourceDetail> detail = co_await repository_.getDetail(resourceId);
  if (detail.isFailure()) detail.error()->raise();
  QStringList fileIds;
  // The local files are looked up by file id, so the detail has to be read first.
  for (const ResourceFile &file : detail.value().files) fileIds << file.id;
  const Result<QHash<QString, LocalFile>> local = co_await repository_.localFilesFor(fileIds);
  if (local.isFailure()) local.error()->raise();
  co_return ResourceFolder{detail.value(), local.value()};
}

}  // namespace ovra
