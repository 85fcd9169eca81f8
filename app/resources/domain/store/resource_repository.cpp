/*
 * Serves a user's resources from the local tables and turns to the service when those tables have
 * nothing to show. Methods returning a Result wrap a throwing operation in runGuarded, so errors
 * thrown by requireUserId or a table reach the caller as a failure. List and detail reads look
 * locally first, wait for a sync if nothing is found, then read again. Resource ids can change
 * when the service's id is adopted, so the detail path follows the row's current id rather than
 * the one it was asked for.
 */
#include "app/resources/domain/store/resource_repository.h"

#include "app/core/json.h"
#include "app/core/run_guarded.h"

namespace ovra {

namespace {

std::vector<Resource> resourcesOfRows(const std::vector<db::ResourceRow> &rows) {
  std::vector<Resource> out;
  out.reserve(rows.size());
  for (const db::ResourceRow &row : rows) out.push_back(Resource::fromRow(row));
  return out;
}

std::vector<ResourceFile> filesOfRows(const std::vector<db::ResourceFileRow> &rows) {
  std::vector<ResourceFile> out;
  out.reserve(rows.size());
  for (const db::ResourceFileRow &row : rows) out.push_back(ResourceFile::fromRow(row));
  return out;
}

// The files of a service detail reply; entries without a path are dropped.
std::vector<ResourceFile> filesOfRemoteDetail(const nlohmann::json &files, const QString &resourceId) {
  std::vector<ResourceFile> out;
  for (const nlohmann::json &item : Json::mapList(files)) {
    const QString path = Json::stringOrNull(item["path"]).value_or(QString());
    if (path.isEmpty()) continue;
    // The index becomes part of the file id in forTorrentFile; an entry without one counts as
    // index 0.
    const qint64 index = Json::intOrNull(Json::field(item, "index", "fileIndex")).value_or(0);
    const qint64 size = Json::intOrNull(item["size"]).value_or(0);
    // No MIME type is passed on, so the media type rests on the file extension alone.
    out.push_back(ResourceFile::forTorrentFile(resourceId, index, path, size, std::nullopt));
  }
  return out;
}

}  // namespace

// The DAOs, the service client and the clock are kept as references and must outlive the
// repository. The sync is handed the uplink, so uplink_ has to stay declared before sync_: members
// are built in declaration order, whatever this list says.
ResourceRepository::ResourceRepository(db::ResourcesDao &resources, db::LocalFilesDao &localFiles, ResourcesApi &api,
                                       CurrentUserIdReader currentUserId, const Clock &clock)
    : resources_(resources),
      localFiles_(localFiles),
      api_(api),
      currentUserId_(std::move(currentUserId)),
      clock_(clock),
      uplink_(resources, api),
      sync_(resources, localFiles, api, uplink_, clock) {}

ResourceRepository::~ResourceRepository() = default;

// The reader is asked on each call and nothing is cached, so a change of account takes effect at
// the next operation. An empty id counts as signed out.
QCoro::Task<QString> ResourceRepository::requireUserId() {
  const std::optional<QString> userId = co_await currentUserId_();
  if (!userId || userId->isEmpty()) {
    throw ApiError(AppErrorCode::authenticationRequired, QStringLiteral("未登录，无法读取资源"));
  }
  co_return *userId;
}

QCoro::Task<Result<std::vector<Resource>>> ResourceRepository::listResources(qint64 limit, bool includeVaulted,
                                                                             bool vaultOnly) {
  auto operation = [this, limit, includeVaulted, vaultOnly] { return listOrThrow(limit, includeVaulted, vaultOnly); };
  Result<std::vector<Resource>> result = co_await runGuarded(operation);
  result.onFailure([this](const AppError &error) { log_.warning(QStringLiteral("list resources failed"), {}, error); });
  co_return result;
}

QCoro::Task<std::vector<Resource>> ResourceRepository::listOrThrow(qint64 limit, bool includeVaulted, bool vaultOnly) {
  const QString userId = co_await requireUserId();
  std::vector<db::ResourceRow> rows = co_await resources_.listByUser(userId, limit, includeVaulted, vaultOnly);
  // The test is on the filtered rows: a vault-only list without matches also takes the waiting
  // path below. When rows exist they are returned as read, and what the background sync changes
  // shows up at a later read.
  if (!rows.empty()) {
    startSyncInBackground(userId);
    co_return resourcesOfRows(rows);
  }
  // Nothing here yet (a fresh device): the list waits for a sync, also one that is already running.
  co_await syncOrJoin(userId);
  // The sync reports no failure, so a list that is still empty here is returned as a successful
  // empty result.
  rows = co_await resources_.listByUser(userId, limit, includeVaulted, vaultOnly);
  co_return resourcesOfRows(rows);
}

// The user id is taken by value because the caller does not wait: its own frame, with its copy of
// the id, can be gone while the sync still runs.
QCoro::Task<void> ResourceRepository::startSyncInBackground(QString userId) {
  // Detached: syncFromRemote never throws, so nothing is lost here.
  co_await syncFromRemote(userId);
}

QCoro::Task<Result<ResourceDetail>> ResourceRepository::getDetail(QString resourceId) {
  auto operation = [this, resourceId] { return detailOrThrow(resourceId); };
  Result<ResourceDetail> result = co_await runGuarded(operation);
  result.onFailure(
      [this](const AppError &error) { log_.warning(QStringLiteral("load resource detail failed"), {}, error); });
  co_return result;
}

// Finds the row, brings the download statuses up to date, then loads the files, asking the service
// only when no file rows exist. A resource that exists but belongs to someone else ends in the
// same notFound error as one that does not exist.
QCoro::Task<ResourceDetail> ResourceRepository::detailOrThrow(QString resourceId) {
  const QString userId = co_await requireUserId();
  std::optional<db::ResourceRow> row = co_await ownedRow(resourceId, userId);
  if (!row) {
    co_await syncOrJoin(userId);
    row = co_await ownedRow(resourceId, userId);
  }
  if (!row) throw ApiError(AppErrorCode::notFound, QStringLiteral("资源不存在"));

  // This runs before the files are read, so the returned detail carries the reconciled statuses.
  co_await sync_.reconcileDownloadedStatuses(userId);
  // The row's own id is used from here on, since ownedRow may have resolved an old id to a
  // resource that now has another one.
  std::vector<db::ResourceFileRow> files = co_await resources_.filesOfResource(row->id);
  if (files.empty()) {
    const std::optional<QString> writtenUnder = co_await fetchRemoteDetail(row->id);
    if (writtenUnder && *writtenUnder != row->id) {
      // The service answered under its own id and the row moved there: show that row and its files.
      std::optional<db::ResourceRow> adopted = co_await resources_.findById(*writtenUnder);
      if (adopted && adopted->userId == userId) row = std::move(adopted);
    }
    // Reads under whichever id the row now has. The result may still be empty, and a detail
    // without files is returned as a success.
    files = co_await resources_.filesOfResource(row->id);
  }
  co_return ResourceDetail{Resource::fromRow(*row), filesOfRows(files)};
}

// If resource "a" was adopted as "b", its files keep ids such as "a_0" while belonging to "b". A
// request for "a" finds no row directly and reaches "b" through those file ids.
QCoro::Task<std::optional<db::ResourceRow>> ResourceRepository::ownedRow(QString resourceId, QString userId) {
  std::optional<db::ResourceRow> row = co_await resources_.findById(resourceId);
  if (!row) {
    // The sync may have given the resource the service's id; its file rows still carry the old one.
    const std::optional<QString> current = co_await resources_.resourceIdOfFilesWrittenAs(resourceId);
    if (current) row = co_await resources_.findById(*current);
  }
  // Ownership is checked after both lookups, so a row found through the old id is held to the same
  // rule.
  if (row && row->userId != userId) row.reset();
  co_return row;
}

// Takes the user id from the caller and runs without runGuarded, so a table error arrives as an
// exception and not as a Result.
QCoro::Task<qint64> ResourceRepository::countLocal(QString userId) {
  qint64 count = co_await resources_.countActive(userId);
  co_return count;
}

QCoro::Task<Result<qint64>> ResourceRepository::localDownloadedBytes() {
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame.
  // Keeping it in a named local holds them alive until runGuarded has finished; a temporary could
  // be gone after the first suspension.
  auto operation = [this]() -> QCoro::Task<qint64> {
    const QString userId = co_await requireUserId();
    qint64 bytes = co_await localFiles_.existingBytesOfUser(userId);
    co_return bytes;
  };
  Result<qint64> result = co_await runGuarded(operation);
  co_return result;
}

// Being signed out, a reply without an id and a reply without usable files all give none, and an
// exception is logged and gives none too. The resource row is updated before the files are
// examined, so none can also follow a changed row.
QCoro::Task<std::optional<QString>> ResourceRepository::fetchRemoteDetail(QString resourceId) {
  try {
    const std::optional<QString> userId = co_await currentUserId_();
    if (!userId || userId->isEmpty()) co_return std::nullopt;
    const nlohmann::json json = co_await api_.fetch(resourceId);
    const Resource remote = Resource::fromJson(json);
    if (remote.id.isEmpty()) co_return std::nullopt;
    // The resource comes before its files, because the file rows written below refer to it by the
    // service's id.
    co_await sync_.upsertRemote(remote, Json::stringList(Json::field(json, "trackers")), *userId);
    const nlohmann::json &filesJson = Json::field(json, "files");
    if (!filesJson.is_array()) co_return std::nullopt;
    // The files are built under the id in the reply, not the requested one: asked for "a" and
    // answered as "b", file 0 becomes "b_0". That is why the id is returned to the caller.
    const std::vector<ResourceFile> files = filesOfRemoteDetail(filesJson, remote.id);
    if (files.empty()) co_return std::nullopt;
    std::vector<db::ResourceFilesCompanion> rows;
    const QDateTime now = clock_.nowUtc();
    for (const ResourceFile &file : files) rows.push_back(file.toCompanion(now));
    co_await resources_.insertResourceFiles(rows);
    log_.info(QStringLiteral("resource detail fetched from remote"),
              {{"resourceId", remote.id}, {"files", qint64(files.size())}});
    // Files built from the reply start as notDownloaded, so the statuses are reconciled once more
    // now that the rows exist.
    co_await sync_.reconcileDownloadedStatuses(*userId);
    co_return remote.id;
  } catch (...) {
    log_.info(QStringLiteral("remote resource detail skipped"), {{"resourceId", resourceId}}, std::current_exception());
  }
  co_return std::nullopt;
}

QCoro::Task<Result<std::optional<Resource>>> ResourceRepository::findActiveByInfoHash(QString infoHash) {
  auto operation = [this, infoHash]() -> QCoro::Task<std::optional<Resource>> {
    const QString userId = co_await requireUserId();
    const std::optional<db::ResourceRow> row = co_await resources_.findActiveByInfoHash(infoHash, userId);
    co_return row ? std::optional<Resource>(Resource::fromRow(*row)) : std::nullopt;
  };
  Result<std::optional<Resource>> result = co_await runGuarded(operation);
  co_return result;
}

QCoro::Task<std::optional<Resource>> ResourceRepository::findResource(QString resourceId) {
  const std::optional<db::ResourceRow> row = co_await resources_.findById(resourceId);
  if (!row) co_return std::nullopt;
  Resource resource = Resource::fromRow(*row);
  // Either a deletion time or the deleted status is enough to hide the row. No user is needed, so
  // this also works when signed out.
  if (resource.isRemoved()) co_return std::nullopt;
  co_return resource;
}

// Neither the owner nor the state of the parent resource is checked; callers that care have to
// look at the resource themselves.
QCoro::Task<std::optional<ResourceFile>> ResourceRepository::findFile(QString resourceFileId) {
  const std::optional<db::ResourceFileRow> row = co_await resources_.findFile(resourceFileId);
  co_return row ? std::optional<ResourceFile>(ResourceFile::fromRow(*row)) : std::nullopt;
}

QCoro::Task<Result<QHash<QString, LocalFile>>> ResourceRepository::localFilesFor(QStringList resourceFileIds) {
  auto operation = [this, resourceFileIds]() -> QCoro::Task<QHash<QString, LocalFile>> {
    const QHash<QString, db::LocalFileRow> rows = co_await localFiles_.mapByResourceFileIds(resourceFileIds);
    QHash<QString, LocalFile> out;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) out.insert(it.key(), LocalFile::fromRow(it.value()));
    co_return out;
  };
  Result<QHash<QString, LocalFile>> result = co_await runGuarded(operation);
  co_return result;
}

// Changes the local row only: no user is required and nothing is sent to the service.
QCoro::Task<Result<void>> ResourceRepository::setFileDownloadStatus(QString resourceFileId, FileDownloadStatus status) {
  auto operation = [this, resourceFileId, status]() -> QCoro::Task<void> {
    co_await resources_.updateFileStatus(resourceFileId, nameOf(status), clock_.nowUtc());
  };
  Result<void> result = co_await runGuarded(operation);
  co_return result;
}

QCoro::Task<Result<void>> ResourceRepository::setFilesDownloadStatus(QStringList resourceFileIds,
                                                                     FileDownloadStatus status) {
  auto operation = [this, resourceFileIds, status]() -> QCoro::Task<void> {
    // The whole list goes down in one call with a single time, instead of one update per file.
    co_await resources_.setFilesDownloadStatus(nameOf(status), resourceFileIds, clock_.nowUtc());
  };
  Result<void> result = co_await runGuarded(operation);
  co_return result;
}

// The sync itself reports no errors, so a failure here mainly means that nobody is signed in, and
// success does not prove that the list was refreshed. Unlike the background sync, this one is
// forced.
QCoro::Task<Result<void>> ResourceRepository::refreshFromRemote() {
  auto operation = [this]() -> QCoro::Task<void> {
    const QString userId = co_await requireUserId();
    co_await syncFromRemote(userId, true);
  };
  Result<void> result = co_await runGuarded(operation);
  result.onFailure(
      [this](const AppError &error) { log_.info(QStringLiteral("cloud resource sync skipped"), {}, error); });
  co_return result;
}

QCoro::Task<Result<ResourceDetail>> ResourceRepository::saveResource(ResourceDetail detail) {
  auto operation = [this, detail] { return storeOrThrow(detail); };
  Result<ResourceDetail> result = co_await runGuarded(operation);
  result.onFailure([this](const AppError &error) { log_.warning(QStringLiteral("save resource failed"), {}, error); });
  co_return result;
}

QCoro::Task<ResourceDetail> ResourceRepository::storeOrThrow(ResourceDetail detail) {
  // This refers into the by-value parameter, which lives in the coroutine's frame and so stays
  // valid across the awaits below.
  const Resource &r = detail.resource;
  const db::ResourcesCompanion row = r.toCompanion();
  // The resource row is written before the file rows that carry its id. If either insert throws,
  // the report to the service is not reached.
  co_await resources_.insertResource(row);
  if (!detail.files.empty()) {
    std::vector<db::ResourceFilesCompanion> rows;
    const QDateTime now = clock_.nowUtc();
    for (const ResourceFile &file : detail.files) rows.push_back(file.toCompanion(now));
    co_await resources_.insertResourceFiles(rows);
  }
  // Reporting comes last, so the resource is already stored locally whatever the service answers.
  co_await uplink_.report(detail.files, r.id, r.infoHash, r.magnet, r.name, r.totalSize, r.vaultFlag);
  co_return ResourceDetail(detail);
}

}  // namespace ovra
