// The resource sync of ResourceRepository: pull the service's list, merge it into the local rows by
// info-hash, mark finished files, and push local changes back. Best effort throughout: no failure of
// a sync reaches a page, and the next sync tries again.
#include "app/resources/domain/store/resource_repository.h"

#include "app/core/json.h"
#include "app/core/run_guarded.h"
#include "app/resources/domain/links/magnet_uri.h"

namespace ovra {

// A call that finds a sync running returns at once, even with force set. Force matters to a run
// started here, where it lifts the throttle in runSync.
QCoro::Task<void> ResourceRepository::syncFromRemote(QString userId, bool force) {
  if (sync_.isRunning()) co_return;  // the caller does not wait for the running one
  auto start = [this, userId, force] { return runSync(userId, force); };
  co_await sync_.run(start);
}

// Goes straight to sync_.run without the isRunning check, which is what lets the caller wait for a
// run in progress. A run started here is not forced, so the throttle can still end it early.
QCoro::Task<void> ResourceRepository::syncOrJoin(QString userId) {
  auto start = [this, userId] { return runSync(userId, false); };
  co_await sync_.run(start);
}

// The user id is asked for inside the guarded operation, so an exception from that step becomes a
// failed result. Errors of the pull, merge or push are caught and logged in runSync and do not
// show in the result.
QCoro::Task<Result<void>> ResourceRepository::refreshFromRemote() {
  // This lambda is itself a coroutine and reads its captured this from the closure, so the closure
  // must outlive it; a local of this frame does, until runGuarded is done.
  auto operation = [this]() -> QCoro::Task<void> {
    const QString userId = co_await requireUserId();
    co_await syncFromRemote(userId, true);
  };
  Result<void> result = co_await runGuarded(operation);
  result.onFailure(
      [this](const AppError &error) { log_.info(QStringLiteral("cloud resource sync skipped"), {}, error); });
  co_return result;
}

// False means the run ended early, by the throttle or because the repository went away. True means
// it ran its course, also when an error was caught on the way.
QCoro::Task<bool> ResourceRepository::runSync(QString userId, bool force) {
  // A copy of the shared pointer keeps the flag readable after the repository is gone. Check it
  // after an await, before touching a member again.
  const std::shared_ptr<bool> alive = alive_;
  try {
    const bool userChanged = lastSyncUserId_ != userId;
    const qint64 localCount = co_await countLocal(userId);
    if (!*alive) co_return false;
    // The throttle holds when the last sync was for the same user and rows are stored for them. A
    // forced call, a change of user or an empty local store goes through whatever the time.
    if (!force && !userChanged && localCount > 0 && lastSyncAt_ &&
        lastSyncAt_->msecsTo(clock_.nowUtc()) < qint64(kSyncThrottle.count()) * 1000) {
      co_return false;
    }

    // An exception while paging goes to the catch below before a local row is changed and before
    // lastSyncAt_ moves, so a failed pull does not restart the throttle.
    RemoteResourceMap remote = co_await fetchAllRemote();
    if (!*alive) co_return false;

    const std::vector<db::ResourceRow> local = co_await resources_.listForSync(userId);
    if (!*alive) co_return false;
    // The values point into local, which must stay in place and unchanged while batches are
    // merged. When rows share an info-hash, the first one listed is used.
    QHash<QString, const db::ResourceRow *> localByHash;
    for (const db::ResourceRow &row : local) {
      if (!localByHash.contains(row.infoHash)) localByHash.insert(row.infoHash, &row);
    }
    // Remote entries are merged a batch at a time: the local rows of a batch that are not among the
    // recent ones are looked up in one read, and the merged rows are written in one transaction. One
    // read and one commit per resource made a first sync of thousands of resources take minutes.
    const std::vector<RemoteResourceEntry> &entries = remote.entries();
    for (size_t from = 0; from < entries.size(); from += size_t(kMergeBatch)) {
      const size_t to = std::min(entries.size(), from + size_t(kMergeBatch));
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
        // A row from the sync list is preferred to one from the older lookup. With neither, row
        // stays empty and the resource is merged as new.
        if (recent) {
          row = *recent;
        } else if (const auto it = older.constFind(entry.resource.infoHash); it != older.cend()) {
          row = *it;
        }
        // A local removal made after the service's last change wins.
        if (row && row->deletedAt && entry.resource.updatedAt < *row->deletedAt) continue;
        // The closing true says the lookup by info-hash was made already, so an empty row means
        // "not stored" and costs no further read.
        std::optional<db::ResourcesCompanion> merged =
            co_await mergedRow(entry.resource, entry.trackers, userId, row, pendingIds, true);
        if (!*alive) co_return false;
        if (!merged) continue;
        // Rows in pending are not in the database yet, so findById cannot report their ids. The
        // set lets mergedRow see that an earlier entry of this batch has claimed one.
        pendingIds.insert(entry.resource.id);
        pending.push_back({std::move(*merged), row});
      }
      // The local rows were read before the service's list was merged over them; a row the user has
      // changed since then keeps the change, and the next sync merges it again.
      const qint64 kept = pending.empty() ? 0 : co_await resources_.insertMergedResources(pending);
      if (!*alive) co_return false;
      if (kept > 0) log_.info(QStringLiteral("resources changed during sync kept"), {{"count", kept}, {"userId", userId}});
    }

    // Set after the merge but before the pushes: an error while pushing leaves the throttle in
    // force, while an error in the merge leaves the old time standing.
    lastSyncAt_ = clock_.nowUtc();
    co_await reconcileDownloadedStatuses(userId);
    if (!*alive) co_return false;
    lastSyncUserId_ = userId;
    // Counted before the move below, after which remote can no longer be relied on to hold its
    // entries.
    const qint64 remoteRows = remote.size();
    const qint64 localRows = qint64(local.size());
    // Handed over, not copied: with thousands of resources each list is megabytes.
    co_await pushLocalChanges(std::move(local), std::move(remote));
    if (!*alive) co_return false;
    log_.info(QStringLiteral("resources synced from remote"),
              {{"remote", remoteRows}, {"local", localRows}, {"userId", userId}});
  } catch (...) {
    // log_ belongs to the repository, so an error that arrives after it is gone is dropped without
    // a log line.
    if (*alive) {
      log_.info(QStringLiteral("remote resource sync skipped"), {{"userId", userId}}, std::current_exception());
    }
  }
  co_return true;
}

QCoro::Task<RemoteResourceMap> ResourceRepository::fetchAllRemote() {
  // Each page is converted as it arrives: the UI thread works one page at a time between the replies,
  // and the service's objects of one page are held at once, not those of the whole list.
  const std::shared_ptr<bool> alive = alive_;
  RemoteResourceMap remote;
  for (int page = 0; page < kMaxRemotePages; ++page) {
    const std::vector<nlohmann::json> objects = co_await api_.listPage(ResourcesApi::kPageSize,
                                                                       qint64(page) * ResourcesApi::kPageSize);
    // What is returned here may be half a list. runSync checks the same flag next and drops it.
    if (!*alive) co_return remote;
    for (const nlohmann::json &object : objects) {
      Resource entry = Resource::fromJson(object);
      // The info-hash is the key of the merge and the id is what re-keying and pushes use, so an
      // entry lacking either is passed over.
      if (entry.id.isEmpty() || entry.infoHash.isEmpty()) continue;
      // Copied first, because the entry is moved from in the same call that needs its hash as the
      // key.
      const QString infoHash = entry.infoHash;
      remote.insert(infoHash, {std::move(entry), Json::stringList(Json::field(object, "trackers"))});
    }
    // A short page is the last one. The test counts the objects received, not the entries kept, so
    // skipped entries do not end the loop early. A last page that is exactly full costs one more
    // request.
    if (objects.size() < size_t(ResourcesApi::kPageSize)) break;
  }
  co_return remote;
}

// Uses the same merge rules as a full sync, for one resource and with no batch around it. Passing
// false makes mergedRow look the row up when existing is empty. Errors are not caught here but
// reach the caller.
QCoro::Task<void> ResourceRepository::upsertRemote(Resource remote, QStringList trackers, QString userId,
                                                   std::optional<db::ResourceRow> existing) {
  const std::shared_ptr<bool> alive = alive_;
  const QSet<QString> nothingPending;
  const std::optional<db::ResourcesCompanion> row =
      co_await mergedRow(remote, trackers, userId, existing, nothingPending, false);
  if (row && *alive) co_await resources_.insertResource(*row);
}

// Builds the row to store but leaves storing it to the caller; the one write made here is the
// re-keying. An empty result tells the caller to write nothing.
QCoro::Task<std::optional<db::ResourcesCompanion>> ResourceRepository::mergedRow(Resource remote, QStringList trackers,
                                                                                 QString userId,
                                                                                 std::optional<db::ResourceRow> existing,
                                                                                 QSet<QString> pendingIds,
                                                                                 bool lookedUp) {
  const std::shared_ptr<bool> alive = alive_;
  std::optional<db::ResourceRow> current = existing;
  if (!current && !lookedUp) current = co_await resources_.findLatestByInfoHash(remote.infoHash, userId);
  if (!*alive) co_return std::nullopt;
  if (current && current->id != remote.id) {
    // The service's id is in use here already (stored, or about to be): write nothing.
    if (pendingIds.contains(remote.id)) co_return std::nullopt;
    const std::optional<db::ResourceRow> taken = co_await resources_.findById(remote.id);
    if (taken || !*alive) co_return std::nullopt;
    // The merged row carries the service's id, so the stored row is moved to that id first. This
    // happens at once, ahead of the batch's own write. current is a copy and still holds the old
    // id for the log.
    co_await resources_.rekeyResource(current->id, remote.id);
    if (!*alive) co_return std::nullopt;
    log_.info(QStringLiteral("resource id adopted from cloud"), {{"localId", current->id}, {"cloudId", remote.id}});
  }
  // A local row changed at 10:05 beats a service copy of 10:00 and keeps its name and vault flag.
  // On equal times, or when the local row is marked deleted, the service's values are taken.
  const bool localWins = current && !current->deletedAt && current->updatedAt > remote.updatedAt;

  // Starts from the service's copy, so fields not set below are the service's even when the local
  // row wins.
  Resource merged = remote;
  merged.userId = userId;
  merged.name = localWins ? current->name : remote.name;
  merged.vaultFlag = localWins ? current->vaultFlag : remote.vaultFlag;
  // The stored magnet is kept first, whichever side is newer, then the service's own. With
  // neither, one is built from the info-hash, the merged name and the trackers.
  if (current && current->magnet && !current->magnet->isEmpty()) {
    merged.magnet = current->magnet;
  } else if (!remote.magnet || remote.magnet->isEmpty()) {
    merged.magnet = MagnetUri::build(remote.infoHash, merged.name, trackers);
  }
  co_return merged.toCompanion();
}

// Narrows the ids in three steps: finished tasks, then those with a file on disk, then those whose
// row says something other than completed. It stops as soon as a step leaves nothing, so a run
// with nothing to mend writes nothing.
QCoro::Task<void> ResourceRepository::reconcileDownloadedStatuses(QString userId) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    const QStringList finished = co_await resources_.completedTaskFileIds(userId, 500);
    if (finished.isEmpty() || !*alive) co_return;
    const QHash<QString, db::LocalFileRow> locals = co_await localFiles_.mapByResourceFileIds(finished);
    if (!*alive) co_return;
    QStringList onDisk;
    for (const QString &id : finished) {
      const auto it = locals.constFind(id);
      // The contains test drops an id listed twice, as two finished tasks for one file would give.
      if (it != locals.cend() && it->exists && !it->localUri.isEmpty() && !onDisk.contains(id)) onDisk << id;
    }
    if (onDisk.isEmpty()) co_return;
    const QHash<QString, db::ResourceFileRow> rows = co_await resources_.resourceFilesByIds(onDisk);
    if (!*alive) co_return;
    QStringList stale;
    for (const QString &id : onDisk) {
      const auto it = rows.constFind(id);
      if (it != rows.cend() && it->downloadStatus != nameOf(FileDownloadStatus::completed)) stale << id;
    }
    if (stale.isEmpty()) co_return;
    co_await resources_.setFilesDownloadStatus(nameOf(FileDownloadStatus::completed), stale, clock_.nowUtc());
    if (!*alive) co_return;
    log_.info(QStringLiteral("downloaded statuses reconciled"), {{"count", qint64(stale.size())}, {"userId", userId}});
  } catch (...) {
    // The error ends here, so a sync goes on to its pushes after a failed reconcile.
    if (*alive) log_.warning(QStringLiteral("downloaded status reconcile failed"), {}, std::current_exception());
  }
}

// Compares the rows as they were read before the merge with the list as it was pulled. A live row
// may be reported, renamed or re-flagged; a removed one may be deleted at the service.
QCoro::Task<void> ResourceRepository::pushLocalChanges(std::vector<db::ResourceRow> local, RemoteResourceMap remote) {
  // Each push waits on the database or the service; the repository may be gone when it returns.
  const std::shared_ptr<bool> alive = alive_;
  int reports = 0;
  int removals = 0;
  for (const db::ResourceRow &row : local) {
    if (!*alive) co_return;
    // entry points into remote, which this coroutine holds by value, so it stays valid across the
    // awaits below.
    const RemoteResourceEntry *entry = remote.find(row.infoHash);
    const Resource *theirs = entry ? &entry->resource : nullptr;
    if (!row.deletedAt) {
      // A row the service does not list goes on; a listed one needs a strictly later local change.
      // Equal times count as in step.
      if (theirs && !(row.updatedAt > theirs->updatedAt)) continue;
      // Goes on with the loop instead of leaving it, so removed rows further down still get their
      // turn. A live row past the limit skips its rename and vault flag too.
      if (reports >= kMaxPushesPerSync) continue;
      const std::vector<db::ResourceFileRow> fileRows = co_await resources_.filesOfResource(row.id);
      if (!*alive) co_return;
      if (!fileRows.empty()) {
        std::vector<ResourceFile> files;
        for (const db::ResourceFileRow &fileRow : fileRows) files.push_back(ResourceFile::fromRow(fileRow));
        co_await reportResource(files, row.id, row.infoHash, row.magnet, row.name, row.totalSize, row.vaultFlag);
        if (!*alive) co_return;
        // Counts attempts: reportResource swallows its errors, so a failed report uses up a place
        // as well. Rows without files are not counted.
        ++reports;
      }
      // Renames and flags need the service's id, so a row it does not list ends here.
      if (!theirs) continue;
      if (row.name != theirs->name) {
        co_await pushOrLogLocalOnly(QStringLiteral("rename"), api_.rename(theirs->id, row.name));
        if (!*alive) co_return;
      }
      if (row.vaultFlag != theirs->vaultFlag) {
        co_await pushOrLogLocalOnly(QStringLiteral("vault flag"), api_.setVaultFlag(theirs->id, row.vaultFlag));
      }
    } else if (theirs && *row.deletedAt > theirs->updatedAt && removals < kMaxPushesPerSync) {
      // Sent when the removal is later than the service's last change: removed at 10:05 against a
      // change at 10:00 is sent, removed at 09:55 is not.
      co_await pushOrLogLocalOnly(QStringLiteral("delete"), api_.deleteResource(theirs->id));
      ++removals;
    }
  }
}

// Sends one resource with its files, then takes over the id the service answers with. Adoption
// happens inside the try, so its errors are logged as a skipped report too.
QCoro::Task<void> ResourceRepository::reportResource(std::vector<ResourceFile> files, QString id, QString infoHash,
                                                     std::optional<QString> magnet, QString name, qint64 totalSize,
                                                     bool vaultFlag) {
  if (files.empty()) co_return;
  const std::shared_ptr<bool> alive = alive_;
  try {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["id"] = id;
    body["infoHash"] = infoHash;
    body["name"] = name;
    body["totalSize"] = totalSize;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ResourceFile &file : files) {
      list.push_back({{"index", file.fileIndex}, {"path", file.path}, {"size", file.size}});
    }
    body["files"] = std::move(list);
    // The trackers come out of the magnet; the key is left out when there are none.
    const QStringList trackers = MagnetUri::trackersOf(magnet);
    if (!trackers.isEmpty()) body["trackers"] = trackers;
    body["vaultFlag"] = vaultFlag;
    const nlohmann::json reply = co_await api_.reportParsed(std::move(body));
    if (*alive) co_await adoptServerId(id, reply);
  } catch (...) {
    if (*alive) log_.info(QStringLiteral("resource report skipped"), {{"resourceId", id}}, std::current_exception());
  }
}

// Without a resource object, with a blank id or with the id already in use for this row, nothing
// changes.
QCoro::Task<void> ResourceRepository::adoptServerId(QString localId, nlohmann::json reply) {
  const nlohmann::json &resource = Json::field(reply, "resource");
  if (!resource.is_object()) co_return;
  const QString serverId = Json::asString(Json::field(resource, "id")).trimmed();
  if (serverId.isEmpty() || serverId == localId) co_return;
  const std::shared_ptr<bool> alive = alive_;
  // An id held by another stored row is not taken over; the local row then keeps its own.
  const std::optional<db::ResourceRow> taken = co_await resources_.findById(serverId);
  if (taken || !*alive) co_return;
  co_await resources_.rekeyResource(localId, serverId);
  if (*alive) log_.info(QStringLiteral("resource id adopted from server"), {{"localId", localId}, {"remoteId", serverId}});
}

// Contains an error raised while the push is awaited, so one refused change does not stop the
// pushes that follow.
QCoro::Task<void> ResourceRepository::pushOrLogLocalOnly(QString label, QCoro::Task<void> push) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    co_await std::move(push);
  } catch (...) {
    if (*alive) log_.info(QStringLiteral("resource ") + label + QStringLiteral(" synced locally only"), {},
              std::current_exception());
  }
}

}  // namespace ovra
