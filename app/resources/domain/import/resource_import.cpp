// ResourceService's import of a link and the promotion of a guest preview.
#include "app/resources/domain/import/resource_service.h"

#include "app/account/domain/rights/membership_service.h"
#include "app/core/run_guarded.h"
#include "app/resources/domain/import/guest_parse_limiter.h"

#include <QUuid>

namespace ovra {

namespace {

QString newResourceId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// The variant that does not throw: errors raised anywhere in the import come back as a failed
// Result, after being logged here.
QCoro::Task<Result<ResourceFolder>> ResourceService::importMagnetGuarded(QString link, std::chrono::milliseconds budget,
                                                                         ParseProgressCallback progress) {
  auto operation = [this, link, budget, progress] { return importMagnet(link, budget, progress); };
  Result<ResourceFolder> result = co_await runGuarded(operation);
  result.onFailure([this](const AppError &error) { log_.warning(QStringLiteral("import magnet failed"), {}, error); });
  co_return result;
}

QCoro::Task<ResourceFolder> ResourceService::importMagnet(QString link, std::chrono::milliseconds budget,
                                                          ParseProgressCallback progress) {
  // An invalid link ends here, before anything is counted, fetched or stored.
  const MagnetUri magnet = MagnetUri::parse(link);
  const std::optional<QString> userId = co_await currentUserId_();
  // An empty user id counts as a guest, the same test runImport makes.
  const bool signedIn = userId && !userId->isEmpty();
  // Two imports of one link at once (the add page and the clipboard sheet, say): the second joins the
  // first instead of racing it past the ownership check.
  const QString key = (signedIn ? *userId : QString::fromLatin1(kGuestUserId)) + u'|' + magnet.infoHash;
  std::unique_ptr<SharedTask<ResourceFolder>> &slot = running_[key];
  if (!slot) slot = std::make_unique<SharedTask<ResourceFolder>>();
  // The raw pointer is taken before the wait because other imports may change the map meanwhile.
  // The SharedTask sits behind a unique_ptr, so its address does not move with the map's entries.
  SharedTask<ResourceFolder> *flight = slot.get();
  // A shared copy of the flag stays readable even if the service is destroyed during the wait;
  // running_ is touched afterwards only while it is true.
  const std::shared_ptr<bool> alive = alive_;
  auto start = [this, magnet, userId, budget, progress] { return runImport(magnet, userId, budget, progress); };
  std::exception_ptr failure;
  std::optional<ResourceFolder> folder;
  try {
    folder = co_await flight->run(start);
  } catch (...) {
    // Kept for later so that the map is tidied after a failed import as well as a successful one.
    failure = std::current_exception();
  }
  if (*alive) {
    // Looked up again, because another caller waiting on the same import may have removed the
    // entry already. An entry that is running again is left alone.
    const auto it = running_.find(key);
    if (it != running_.end() && !it->second->isRunning()) running_.erase(it);
  }
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*folder);
}

// The user id was read once, when the import began, so signing in or out midway does not move a
// running import to the other branch.
QCoro::Task<ResourceFolder> ResourceService::runImport(MagnetUri magnet, std::optional<QString> userId,
                                                       std::chrono::milliseconds budget,
                                                       ParseProgressCallback progress) {
  if (!userId || userId->isEmpty()) {
    ResourceFolder folder = co_await importGuest(magnet, budget, progress);
    co_return folder;
  }
  ResourceFolder folder = co_await importSignedIn(magnet, *userId, budget, progress);
  co_return folder;
}

QCoro::Task<ResourceFolder> ResourceService::importGuest(MagnetUri magnet, std::chrono::milliseconds budget,
                                                         ParseProgressCallback progress) {
  // Asked before the cache is consulted, so a link whose metadata is cached counts as an attempt
  // too.
  const GuestParseDecision decision = co_await limiter_.check();
  if (!decision.allowed()) throw ValidationError(AppErrorCode::validationFailed, decision.message);
  std::optional<TorrentMetadata> metadata = co_await lookupMetadataCache(magnet);
  if (!metadata) metadata = co_await fetchMetadataFromEngine(magnet, budget, progress, false);

  // Derived from the link's hash, so parsing the same link again replaces its preview and does not
  // add a second one. The preview is kept in this service and is not saved to the repository.
  const QString previewId = QStringLiteral("guest:") + magnet.infoHash;
  ResourceDetail preview;
  preview.files = buildFiles(previewId, metadata->files);
  preview.resource = buildResource(previewId, QString::fromLatin1(kGuestUserId), magnet, *metadata,
                                   qint64(preview.files.size()), clock_.nowUtc());
  guestPreviews_.insert(previewId, preview);
  // Comes last, so a lookup or fetch that throws costs the guest the cooldown but none of the
  // day's allowance.
  co_await limiter_.recordSuccess();
  log_.info(QStringLiteral("guest magnet preview built"), {{"files", qint64(preview.files.size())}});
  co_return ResourceFolder{preview, {}};
}

QCoro::Task<ResourceFolder> ResourceService::importSignedIn(MagnetUri magnet, QString userId,
                                                            std::chrono::milliseconds budget,
                                                            ParseProgressCallback progress) {
  // Ownership comes first: a link the user already has needs neither metadata nor free space, and
  // opens even when the storage is full. A failed lookup raises, because treating it as not owned
  // could store the link twice.
  const Result<std::optional<Resource>> owned = co_await repository_.findActiveByInfoHash(magnet.infoHash);
  if (owned.isFailure()) owned.error()->raise();
  if (owned.value()) {
    // Also a resource in the vault: the folder carries its vault flag and the pages route by it.
    log_.info(QStringLiteral("resource already exists, skip"), {{"resourceId", owned.value()->id}});
    ResourceFolder folder = co_await openFolderOrThrow(owned.value()->id);
    co_return folder;
  }

  std::optional<TorrentMetadata> metadata = co_await lookupMetadataCache(magnet);
  if (!metadata) metadata = co_await fetchMetadataFromEngine(magnet, budget, progress, true);
  // Has to wait for the metadata, which is where the size comes from, and has to precede saving.
  co_await requireCapacity(metadata->totalSize);

  // Made before the files, because each of them is built with the id of its resource.
  const QString id = newResourceId();
  ResourceDetail detail;
  detail.files = buildFiles(id, metadata->files);
  detail.resource = buildResource(id, userId, magnet, *metadata, qint64(detail.files.size()), clock_.nowUtc());
  // The folder returned may carry another id than the one made above, which is why the log below
  // reads the id from the folder.
  ResourceFolder folder = co_await saveNew(detail);
  log_.info(QStringLiteral("resource imported"),
            {{"resourceId", folder.detail.resource.id}, {"files", qint64(folder.detail.files.size())}});
  if (onImported) {
    try {
      onImported(magnet.infoHash);
    } catch (...) {
      // The growth report is a side effect; it never fails an import.
    }
  }
  co_return folder;
}

// Returns normally when the incoming bytes fit and throws otherwise. If the entitlements or the
// stored resources cannot be read, that error is raised, so unknown usage is never taken for free
// space.
QCoro::Task<void> ResourceService::requireCapacity(qint64 incomingBytes) {
  const Result<Entitlements> entitlements = co_await membership_.computeEntitlements();
  if (entitlements.isFailure()) entitlements.error()->raise();
  const Result<std::vector<Resource>> resources = co_await repository_.listResources(1000);
  if (resources.isFailure()) resources.error()->raise();
  const CapacityUsage usage = capacity_.computeUsage(storedSizesOf(resources.value()));
  // Base and purchased packs form one limit: a base of 100 and packs of 50 are checked as 150. The
  // same figure goes into the error's details.
  const qint64 capacity = entitlements.value().baseCapacityBytes + entitlements.value().packCapacityBytes;
  if (!capacity_.check(capacity, incomingBytes, usage).allowed) {
    throw CapacityError(
        AppErrorCode::capacityExceeded, QStringLiteral("云盘容量不足，无法新增资源"),
        JsonMap{
            {"usageBytes", usage.usedBytes}, {"incomingBytes", incomingBytes}, {"effectiveCapacityBytes", capacity}});
  }
}

// Has three outcomes: the new resource as saved, an already stored row for the same link opened in
// its place, or the save error when no such row exists.
QCoro::Task<ResourceFolder> ResourceService::saveNew(ResourceDetail detail) {
  const Result<ResourceDetail> saved = co_await repository_.saveResource(detail);
  // Whatever happened, the row of this link is the truth now: the report may have given it the
  // service's id, or another import of the same link may have stored it first (a unique-key clash).
  const Result<std::optional<Resource>> stored = co_await repository_.findActiveByInfoHash(detail.resource.infoHash);
  // Two layers of optional are flattened here: a failed lookup and a lookup that found nothing
  // both become no row. The lookup's own failure is therefore not raised, and the result of the
  // save decides.
  const std::optional<Resource> row = stored.valueOrNull().value_or(std::nullopt);
  if (saved.isFailure()) {
    if (!row) saved.error()->raise();
    log_.info(QStringLiteral("resource already exists, skip"), {{"resourceId", row->id}});
    ResourceFolder existing = co_await openFolderOrThrow(row->id);
    co_return existing;
  }
  // The files in detail were built with the id made here, so when the stored row has another id
  // the folder is read back from storage to keep ids and files consistent.
  if (row && row->id != detail.resource.id) {
    ResourceFolder adopted = co_await openFolderOrThrow(row->id);
    co_return adopted;
  }
  // A resource stored just now is returned with an empty map of local files.
  co_return ResourceFolder{saved.value(), {}};
}

QCoro::Task<Result<ResourceFolder>> ResourceService::promoteGuestPreviewGuarded(QString previewId) {
  auto operation = [this, previewId] { return promoteGuestPreview(previewId); };
  Result<ResourceFolder> result = co_await runGuarded(operation);
  result.onFailure(
      [this](const AppError &error) { log_.warning(QStringLiteral("promote guest preview failed"), {}, error); });
  co_return result;
}

// Turns a guest's preview into a stored resource of the account now signed in, reusing its file
// list so the link need not be parsed again.
QCoro::Task<ResourceFolder> ResourceService::promoteGuestPreview(QString previewId) {
  const auto found = guestPreviews_.constFind(previewId);
  if (found == guestPreviews_.cend()) {
    throw ValidationError(AppErrorCode::validationFailed, QStringLiteral("游客解析结果已过期，请重新解析"));
  }
  // Copied because the waits below let other code change guestPreviews_, which could invalidate
  // the iterator.
  const ResourceDetail preview = *found;
  const std::optional<QString> userId = co_await currentUserId_();
  if (!userId || userId->isEmpty()) {
    throw ApiError(AppErrorCode::authenticationRequired, QStringLiteral("下载需要登录"));
  }
  const std::shared_ptr<bool> alive = alive_;
  const Result<std::optional<Resource>> owned = co_await repository_.findActiveByInfoHash(preview.resource.infoHash);
  if (owned.isFailure()) owned.error()->raise();
  if (owned.value()) {
    if (*alive) guestPreviews_.remove(previewId);
    log_.info(QStringLiteral("guest preview promoted to existing resource"), {{"resourceId", owned.value()->id}});
    ResourceFolder folder = co_await openFolderOrThrow(owned.value()->id);
    co_return folder;
  }
  // Building the preview involved no capacity check, so the account's space is tested here for the
  // first time.
  co_await requireCapacity(preview.resource.totalSize);

  const QString id = newResourceId();
  ResourceDetail detail;
  for (const ResourceFile &file : preview.files) {
    // Files are rebuilt, not copied, because those of the preview were made with the "guest:" id.
    // An empty MIME type is passed on as no value.
    ResourceFile copy =
        ResourceFile::forTorrentFile(id, file.fileIndex, file.path, file.size,
                                     file.mimeType.isEmpty() ? std::nullopt : std::optional<QString>(file.mimeType));
    detail.files.push_back(copy);
  }
  // Starts from the preview to keep what describes the link, then replaces what ties it to an
  // owner, a state or a time. The clock is read once, so both timestamps are equal.
  Resource resource = preview.resource;
  resource.id = id;
  resource.userId = *userId;
  resource.fileCount = qint64(detail.files.size());
  resource.status = ResourceStatus::ready;
  resource.vaultFlag = false;
  resource.createdAt = clock_.nowUtc();
  resource.updatedAt = resource.createdAt;
  resource.deletedAt.reset();
  detail.resource = resource;
  ResourceFolder folder = co_await saveNew(detail);
  // Dropped only after saveNew has returned. If saving throws, the preview remains and the
  // promotion can be tried again.
  if (*alive) guestPreviews_.remove(previewId);
  log_.info(QStringLiteral("guest preview promoted"),
            {{"resourceId", folder.detail.resource.id}, {"files", qint64(folder.detail.files.size())}});
  co_return folder;
}

QCoro::Task<Result<CapacitySummary>> ResourceService::capacitySummary(bool synced) {
  // This lambda is itself a coroutine, and its captures live in the closure object, not in the
  // coroutine's frame. Holding it in a named local keeps them alive until the await below has
  // finished.
  auto operation = [this, synced]() -> QCoro::Task<CapacitySummary> {
    const Result<std::vector<Resource>> resources = co_await repository_.listResources(1000);
    if (resources.isFailure()) resources.error()->raise();
    const Result<Entitlements> entitlements = co_await membership_.computeEntitlements();
    if (entitlements.isFailure()) entitlements.error()->raise();
    // Unlike the two lookups above, this one may fail without failing the summary; the local
    // figure is then 0.
    const Result<qint64> local = co_await repository_.localDownloadedBytes();
    CapacitySummary summary;
    summary.usage = capacity_.computeUsage(storedSizesOf(resources.value()));
    summary.baseBytes = entitlements.value().baseCapacityBytes;
    summary.packBytes = entitlements.value().packCapacityBytes;
    summary.totalBytes = summary.baseBytes + summary.packBytes;
    summary.synced = synced;
    summary.localDownloadedBytes = local.valueOrNull().value_or(0);
    co_return summary;
  };
  Result<CapacitySummary> result = co_await runGuarded(operation);
  co_return result;
}

}  // namespace ovra
