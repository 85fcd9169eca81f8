/*
 * Brings the service's resource list and the local rows together. A run has a fixed order: page
 * the list in, read the local rows, merge in batches, mend download statuses, then give both lists
 * to the uplink for sending back. Both sync entry points go through sync_, so a running sync is
 * skipped or joined. lastSyncAt_ and lastSyncUserId_ feed the throttle. The coroutines copy
 * alive_, which the destructor clears, and check it after an await before using members again.
 */
#include "app/resources/domain/store/resource_sync.h"

#include "app/core/json.h"
#include "app/resources/domain/links/magnet_uri.h"

namespace ovra {

ResourceSync::ResourceSync(db::ResourcesDao &resources, db::LocalFilesDao &localFiles, ResourcesApi &api,
                           ResourceUplink &uplink, const Clock &clock)
    : resources_(resources), localFiles_(localFiles), api_(api), uplink_(uplink), clock_(clock) {}

// Clearing the flag tells suspended coroutines that the object is gone; their own copies of the
// pointer keep the flag itself readable.
ResourceSync::~ResourceSync() { *alive_ = false; }

QCoro::Task<void> ResourceSync::syncFromRemote(QString userId, bool force) {
  if (sync_.isRunning()) co_return;  // the caller does not wait for the running one
  auto start = [this, userId, force] { return runSync(userId, force); };
  co_await sync_.run(start);
}

QCoro::Task<void> ResourceSync::syncOrJoin(QString userId) {
  auto start = [this, userId] { return runSync(userId, false); };
  co_await sync_.run(start);
}

// True also after a caught error; false when throttled or when the object went away.
QCoro::Task<bool> ResourceSync::runSync(QString userId, bool force) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    const bool userChanged = lastSyncUserId_ != userId;
    const qint64 localCount = co_await resources_.countActive(userId);
    if (!*alive) co_return false;
    // The limit is 60 * 1000 = 60000 ms: a call 59999 ms after the last sync is skipped, one at
    // 60000 ms runs. Force, another user or no active local rows bypass it.
    if (!force && !userChanged && localCount > 0 && lastSyncAt_ &&
        lastSyncAt_->msecsTo(clock_.nowUtc()) < qint64(kSyncThrottle.count()) * 1000) {
      co_return false;
    }

    RemoteResourceMap remote = co_await fetchAllRemote();
    if (!*alive) co_return false;

    const std::vector<db::ResourceRow> local = co_await resources_.listForSync(userId);
    if (!*alive) co_return false;
    // Holds pointers into local, so that list must not change while batches are merged. The first
    // row listed for an info-hash is used.
    QHash<QString, const db::ResourceRow *> localByHash;
    for (const db::ResourceRow &row : local) {
      if (!localByHash.contains(row.infoHash)) localByHash.insert(row.infoHash, &row);
    }
    // Remote entries are merged a batch at a time: the local rows of a batch that are not among the
    // recent ones are looked up in one read, and the merged rows are written in one transaction. One
    // read and one commit per resource made a first sync of thousands of resources take minutes.
    const std::vector<RemoteResourceEntry> &entries = remote.entries();
    // With 450 entries the batches are [0, 200), [200, 400) and [400, 450); std::min cuts the last
    // one short.
    for (size_t from = 0; from < entries.size(); from += size_t(kMergeBatch)) {
      const size_t to = std::min(entries.size(), from + size_t(kMergeBatch));
      // False means the object is gone, so the run leaves without touching another member.
      if (!co_await mergeBatch(entries, from, to, localByHash, userId)) co_return false;
    }

    // Reached once the batches are written. An earlier error leaves the old time, so it does not
    // restart the throttle; an error in the uplink comes too late to do so.
    lastSyncAt_ = clock_.nowUtc();
    co_await reconcileDownloadedStatuses(userId);
    if (!*alive) co_return false;
    lastSyncUserId_ = userId;
    const qint64 remoteRows = remote.size();
    const qint64 localRows = qint64(local.size());
    // Handed over, not copied: with thousands of resources each list is megabytes.
    co_await uplink_.pushLocalChanges(std::move(local), std::move(remote));
    if (!*alive) co_return false;
    log_.info(QStringLiteral("resources synced from remote"),
              {{"remote", remoteRows}, {"local", localRows}, {"userId", userId}});
  } catch (...) {
    if (*alive) {
      log_.info(QStringLiteral("remote resource sync skipped"), {{"userId", userId}}, std::current_exception());
    }
  }
  co_return true;
}

// entries and localByHash are references into runSync's frame, which stays suspended until this
// returns. Batches written before a failure remain, since each is stored by its own call.
QCoro::Task<bool> ResourceSync::mergeBatch(const std::vector<RemoteResourceEntry> &entries, size_t from, size_t to,
                                           const QHash<QString, const db::ResourceRow *> &localByHash, QString userId) {
  const std::shared_ptr<bool> alive = alive_;
  QStringList unknownHashes;
  for (size_t i = from; i < to; ++i) {
    if (!localByHash.contains(entries[i].resource.infoHash)) unknownHashes << entries[i].resource.infoHash;
  }
  const QHash<QString, db::ResourceRow> older = co_await resources_.latestByInfoHashes(userId, unknownHashes);
  if (!*alive) co_return false;
  std::vector<db::ResourcesDao::MergedResource> pending;
  QSet<QString> pendingIds;
  for (size_t i = from; i < to; ++i) {
    const RemoteResourceEntry &entry = entries[i];
    const db::ResourceRow *recent = localByHash.value(entry.resource.infoHash);
    std::optional<db::ResourceRow> row;
    // The sync list is asked first and the older lookup second; an empty row after both means the
    // resource is new here.
    if (recent) {
      row = *recent;
    } else if (const auto it = older.constFind(entry.resource.infoHash); it != older.cend()) {
      row = *it;
    }
    // A local removal made after the service's last change wins.
    if (row && row->deletedAt && entry.resource.updatedAt < *row->deletedAt) continue;
    std::optional<db::ResourcesCompanion> merged =
        co_await mergedRow(entry.resource, entry.trackers, userId, row, pendingIds, true);
    if (!*alive) co_return false;
    if (!merged) continue;
    // Marks the id as claimed before it is stored, which a database lookup could not show to later
    // entries of the batch.
    pendingIds.insert(entry.resource.id);
    pending.push_back({std::move(*merged), row});
  }
  // The local rows were read before the service's list was merged over them; a row the user has
  // changed since then keeps the change, and the next sync merges it again.
  const qint64 kept = pending.empty() ? 0 : co_await resources_.insertMergedResources(pending);
  if (!*alive) co_return false;
  if (kept > 0) log_.info(QStringLiteral("resources changed during sync kept"), {{"count", kept}, {"userId", userId}});
  co_return true;
}

QCoro::Task<RemoteResourceMap> ResourceSync::fetchAllRemote() {
  // Each page is converted as it arrives: the UI thread works one page at a time between the replies,
  // and the service's objects of one page are held at once, not those of the whole list.
  const std::shared_ptr<bool> alive = alive_;
  RemoteResourceMap remote;
  // Ends at a page that is not full, or after 200 pages. An error from a page leaves this method,
  // so the pages read before it are not merged.
  for (int page = 0; page < kMaxRemotePages; ++page) {
    const std::vector<nlohmann::json> objects =
        co_await api_.listPage(ResourcesApi::kPageSize, qint64(page) * ResourcesApi::kPageSize);
    if (!*alive) co_return remote;
    for (const nlohmann::json &object : objects) {
      Resource entry = Resource::fromJson(object);
      if (entry.id.isEmpty() || entry.infoHash.isEmpty()) continue;
      // Taken before the entry is moved into the same call.
      const QString infoHash = entry.infoHash;
      remote.insert(infoHash, {std::move(entry), Json::stringList(Json::field(object, "trackers"))});
    }
    if (objects.size() < size_t(ResourcesApi::kPageSize)) break;
  }
  co_return remote;
}

QCoro::Task<void> ResourceSync::upsertRemote(Resource remote, QStringList trackers, QString userId,
                                             std::optional<db::ResourceRow> existing) {
  const std::shared_ptr<bool> alive = alive_;
  const QSet<QString> nothingPending;
  const std::optional<db::ResourcesCompanion> row =
      co_await mergedRow(remote, trackers, userId, existing, nothingPending, false);
  // An empty row means the service's id belongs to another row here, or that the object went away;
  // nothing is stored then.
  if (row && *alive) co_await resources_.insertResource(*row);
}

// Settles the id first, then the fields. pendingIds matters when the local row has a different id
// from the service's.
QCoro::Task<std::optional<db::ResourcesCompanion>> ResourceSync::mergedRow(Resource remote, QStringList trackers,
                                                                           QString userId,
                                                                           std::optional<db::ResourceRow> existing,
                                                                           QSet<QString> pendingIds, bool lookedUp) {
  const std::shared_ptr<bool> alive = alive_;
  std::optional<db::ResourceRow> current = existing;
  if (!current && !lookedUp) current = co_await resources_.findLatestByInfoHash(remote.infoHash, userId);
  if (!*alive) co_return std::nullopt;
  if (current && current->id != remote.id) {
    // The service's id is in use here already (stored, or about to be): write nothing.
    if (pendingIds.contains(remote.id)) co_return std::nullopt;
    const std::optional<db::ResourceRow> taken = co_await resources_.findById(remote.id);
    if (taken || !*alive) co_return std::nullopt;
    // Moves the stored row to the service's id before the caller writes the merged row under that
    // id.
    co_await resources_.rekeyResource(current->id, remote.id);
    if (!*alive) co_return std::nullopt;
    log_.info(QStringLiteral("resource id adopted from cloud"), {{"localId", current->id}, {"cloudId", remote.id}});
  }
  // Strictly later wins: local 12:01 against 12:00 keeps the local name and vault flag, 12:00
  // against 12:00 takes the service's. A removed local row does not win.
  const bool localWins = current && !current->deletedAt && current->updatedAt > remote.updatedAt;

  Resource merged = remote;
  merged.userId = userId;
  merged.name = localWins ? current->name : remote.name;
  merged.vaultFlag = localWins ? current->vaultFlag : remote.vaultFlag;
  // A magnet already stored survives the merge even when the service sends another; building one
  // is the last resort.
  if (current && current->magnet && !current->magnet->isEmpty()) {
    merged.magnet = current->magnet;
  } else if (!remote.magnet || remote.magnet->isEmpty()) {
    merged.magnet = MagnetUri::build(remote.infoHash, merged.name, trackers);
  }
  co_return merged.toCompanion();
}

QCoro::Task<void> ResourceSync::reconcileDownloadedStatuses(QString userId) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    const QStringList finished = co_await resources_.completedTaskFileIds(userId, 500);
    if (finished.isEmpty() || !*alive) co_return;
    const QHash<QString, db::LocalFileRow> locals = co_await localFiles_.mapByResourceFileIds(finished);
    if (!*alive) co_return;
    QStringList onDisk;
    for (const QString &id : finished) {
      const auto it = locals.constFind(id);
      // The local record must say the file exists and give its location; a finished task alone is
      // not enough.
      if (it != locals.cend() && it->exists && !it->localUri.isEmpty() && !onDisk.contains(id)) onDisk << id;
    }
    if (onDisk.isEmpty()) co_return;
    const QHash<QString, db::ResourceFileRow> rows = co_await resources_.resourceFilesByIds(onDisk);
    if (!*alive) co_return;
    QStringList stale;
    for (const QString &id : onDisk) {
      const auto it = rows.constFind(id);
      // An id without a file row is left out, as is one already marked completed, so the update
      // touches just the rows that differ.
      if (it != rows.cend() && it->downloadStatus != nameOf(FileDownloadStatus::completed)) stale << id;
    }
    if (stale.isEmpty()) co_return;
    co_await resources_.setFilesDownloadStatus(nameOf(FileDownloadStatus::completed), stale, clock_.nowUtc());
    if (!*alive) co_return;
    log_.info(QStringLiteral("downloaded statuses reconciled"), {{"count", qint64(stale.size())}, {"userId", userId}});
  } catch (...) {
    // Caught here so that runSync can still go on to the uplink.
    if (*alive) log_.warning(QStringLiteral("downloaded status reconcile failed"), {}, std::current_exception());
  }
}

}  // namespace ovra
