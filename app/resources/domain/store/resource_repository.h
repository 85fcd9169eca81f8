#pragma once
// The signed-in user's resources: the local rows every page reads, and their sync with the service's
// list (ResourceSync; what goes up to the service: ResourceUplink). Nothing but the sync state is kept in
// memory; every read goes to the tables.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/data/daos/local_files_dao.h"
#include "app/data/daos/resources_dao.h"
#include "app/downloads/domain/tasks/task.h"
#include "app/resources/domain/store/resource_file.h"
#include "app/resources/domain/store/resource_sync.h"
#include "app/resources/domain/store/resource_uplink.h"
#include "app/resources/domain/store/resources_api.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

using CurrentUserIdReader = std::function<QCoro::Task<std::optional<QString>>()>;

class ResourceRepository {
 public:
  ResourceRepository(db::ResourcesDao &resources, db::LocalFilesDao &localFiles, ResourcesApi &api,
                     CurrentUserIdReader currentUserId, const Clock &clock = Clock::system());
  ~ResourceRepository();
  ResourceRepository(const ResourceRepository &) = delete;
  ResourceRepository &operator=(const ResourceRepository &) = delete;

  // The current user id; without one an ApiError authenticationRequired "未登录，无法读取资源".
  QCoro::Task<QString> requireUserId();

  // ---- reads ----
  QCoro::Task<Result<std::vector<Resource>>> listResources(qint64 limit, bool includeVaulted = true,
                                                           bool vaultOnly = false);
  // The current user's resource with its files; an id the sync replaced still finds its resource.
  QCoro::Task<Result<ResourceDetail>> getDetail(QString resourceId);
  QCoro::Task<qint64> countLocal(QString userId);
  QCoro::Task<Result<qint64>> localDownloadedBytes();
  // Fills the file rows of one resource from the service; gives the id the rows were written under,
  // none when nothing was written. Never fails.
  QCoro::Task<std::optional<QString>> fetchRemoteDetail(QString resourceId);
  QCoro::Task<Result<std::optional<Resource>>> findActiveByInfoHash(QString infoHash);
  // By id, whoever owns it; a removed resource counts as missing.
  QCoro::Task<std::optional<Resource>> findResource(QString resourceId);
  QCoro::Task<std::optional<ResourceFile>> findFile(QString resourceFileId);
  // The local files (downloaded copies) of the listed resource files that have one.
  QCoro::Task<Result<QHash<QString, LocalFile>>> localFilesFor(QStringList resourceFileIds);

  // ---- writes ----
  QCoro::Task<Result<void>> setFileDownloadStatus(QString resourceFileId, FileDownloadStatus status);
  QCoro::Task<Result<void>> setFilesDownloadStatus(QStringList resourceFileIds, FileDownloadStatus status);
  // Stores the resource row and its file rows, then reports the resource to the service (its failure
  // only logged). Gives back the detail it was given.
  QCoro::Task<Result<ResourceDetail>> saveResource(ResourceDetail detail);

  // ---- sync with the service ----
  // One full sync; returns when done (at once when another runs or the last is under a minute old).
  // Never fails.
  QCoro::Task<void> syncFromRemote(QString userId, bool force = false) { return sync_.syncFromRemote(userId, force); }
  // As syncFromRemote, but a sync already running is joined rather than skipped.
  QCoro::Task<void> syncOrJoin(QString userId) { return sync_.syncOrJoin(userId); }
  QCoro::Task<Result<void>> refreshFromRemote();

  bool isSyncing() const { return sync_.isSyncing(); }
  std::optional<QDateTime> lastSyncAt() const { return sync_.lastSyncAt(); }

 private:
  QCoro::Task<std::vector<Resource>> listOrThrow(qint64 limit, bool includeVaulted, bool vaultOnly);
  QCoro::Task<ResourceDetail> detailOrThrow(QString resourceId);
  // The user's row under this id, or under the id its file rows were written with; else none.
  QCoro::Task<std::optional<db::ResourceRow>> ownedRow(QString resourceId, QString userId);
  QCoro::Task<ResourceDetail> storeOrThrow(ResourceDetail detail);
  QCoro::Task<void> startSyncInBackground(QString userId);

  db::ResourcesDao &resources_;
  db::LocalFilesDao &localFiles_;
  ResourcesApi &api_;
  CurrentUserIdReader currentUserId_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("resource.repository")};
  ResourceUplink uplink_;
  ResourceSync sync_;
};

}  // namespace ovra
