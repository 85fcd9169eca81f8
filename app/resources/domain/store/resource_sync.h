#pragma once
// The resource sync: pull the service's list, merge it into the local rows by info-hash, mark finished
// files, and push local changes back. Best effort throughout: no failure of a sync reaches a page, and
// the next sync tries again.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/net/shared_task.h"
#include "app/data/daos/local_files_dao.h"
#include "app/data/daos/resources_dao.h"
#include "app/resources/domain/store/remote_resource_map.h"
#include "app/resources/domain/store/resource_uplink.h"
#include "app/resources/domain/store/resources_api.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace ovra {

class ResourceSync {
 public:
  static constexpr std::chrono::seconds kSyncThrottle{60};
  static constexpr int kMaxRemotePages = 200;
  static constexpr int kMergeBatch = 200;

  ResourceSync(db::ResourcesDao &resources, db::LocalFilesDao &localFiles, ResourcesApi &api, ResourceUplink &uplink,
               const Clock &clock);
  ~ResourceSync();
  ResourceSync(const ResourceSync &) = delete;
  ResourceSync &operator=(const ResourceSync &) = delete;

  // One full sync; returns when done (at once when another runs or the last is under a minute old).
  // Never fails.
  QCoro::Task<void> syncFromRemote(QString userId, bool force = false);
  // As syncFromRemote, but a sync already running is joined rather than skipped.
  QCoro::Task<void> syncOrJoin(QString userId);
  // Merges one resource of the service into the local rows.
  QCoro::Task<void> upsertRemote(Resource remote, QStringList trackers, QString userId,
                                 std::optional<db::ResourceRow> existing = std::nullopt);
  // Marks completed the file rows whose download finished and whose file is on disk. Never fails.
  QCoro::Task<void> reconcileDownloadedStatuses(QString userId);

  bool isSyncing() const { return sync_.isRunning(); }
  std::optional<QDateTime> lastSyncAt() const { return lastSyncAt_; }

 private:
  QCoro::Task<bool> runSync(QString userId, bool force);
  // The service's whole list, page by page.
  QCoro::Task<RemoteResourceMap> fetchAllRemote();
  // Merges entries [from, to) of the service's list; false when the sync's owner went away.
  QCoro::Task<bool> mergeBatch(const std::vector<RemoteResourceEntry> &entries, size_t from, size_t to,
                               const QHash<QString, const db::ResourceRow *> &localByHash, QString userId);
  // The row a remote resource merges into (re-keying the local one first when needed); none when the
  // service's id is taken here already, stored or among `pendingIds`. lookedUp: `existing` is the
  // result of the info-hash lookup already, also when it is none.
  QCoro::Task<std::optional<db::ResourcesCompanion>> mergedRow(Resource remote, QStringList trackers, QString userId,
                                                               std::optional<db::ResourceRow> existing,
                                                               QSet<QString> pendingIds, bool lookedUp);

  db::ResourcesDao &resources_;
  db::LocalFilesDao &localFiles_;
  ResourcesApi &api_;
  ResourceUplink &uplink_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("resource.repository")};

  std::optional<QDateTime> lastSyncAt_;
  std::optional<QString> lastSyncUserId_;
  SharedTask<bool> sync_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovra
