/*
 * Brings the torrents being seeded into line with the completed downloads, in passes. Signals from
 * settings and device state and a timer all lead to requestReconcile, which lets one pass run at a
 * time. A pass either stops what seeded_ lists, when sharing is not allowed, or picks candidates,
 * stops what no longer matches and starts what is missing. seeded_ maps each engine task id to its
 * file list as text, and that text decides whether a torrent must be restarted.
 */
#include "app/downloads/domain/acceleration/share_acceleration.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace ovra {

namespace share_acceleration_detail {

// The text is compared as a whole, so the order counts: {0, 3} and {3, 0} would look like a
// change. evaluateCandidate therefore sorts the indexes.
QString joined(const std::vector<qint64> &indexes) {
  QStringList parts;
  for (qint64 i : indexes) parts << QString::number(i);
  return parts.join(QLatin1Char(','));
}

bool downloadingState(TaskStatus s) {
  return s == TaskStatus::waiting || s == TaskStatus::parsing || s == TaskStatus::queued ||
         s == TaskStatus::downloading || s == TaskStatus::verifying;
}

}  // namespace share_acceleration_detail

// Upper-case digits and outer spaces are accepted, as they are normalised before the match; a
// 32-character base32 hash gives none.
std::optional<QString> magnetFromInfoHash(const QString &infoHash) {
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
  const QString hash = infoHash.trimmed().toLower();
  if (!hex.match(hash).hasMatch()) return std::nullopt;
  return QStringLiteral("magnet:?xt=urn:btih:") + hash;
}

ShareAcceleration::ShareAcceleration(Collaborators collaborators, QObject *parent)
    : QObject(parent), c_(std::move(collaborators)) {
  // One minute. The timer begins to run in start, not here.
  timer_.setInterval(60000);
  connect(&timer_, &QTimer::timeout, this, &ShareAcceleration::requestReconcile);
}

ShareAcceleration::~ShareAcceleration() {
  *alive_ = false;
  dispose();
}

bool ShareAcceleration::canEverShare() const { return c_.deviceState && c_.deviceState->current().supported; }

// Works once; after dispose it does nothing. The timer also covers what sends no signal here, such
// as a download that has just completed.
void ShareAcceleration::start() {
  if (started_ || disposed_) return;
  started_ = true;
  if (c_.settings) connect(c_.settings.get(), &SettingsService::changed, this, &ShareAcceleration::requestReconcile);
  if (c_.deviceState) {
    connect(c_.deviceState.get(), &DeviceStateService::changed, this, &ShareAcceleration::requestReconcile);
  }
  timer_.start();
  requestReconcile();
}

void ShareAcceleration::requestReconcile() {
  if (disposed_) return;
  // Requests made during a pass collapse into this flag: three signals while one pass runs lead to
  // one more pass, not three.
  wanted_ = true;
  // The returned task is not awaited; QCoro starts a coroutine at once and it runs on by itself.
  if (!running_) reconcile();
}

void ShareAcceleration::dispose() {
  disposed_ = true;
  timer_.stop();
  disconnect(this);
}

QCoro::Task<void> ShareAcceleration::reconcile() {
  if (running_ || disposed_) co_return;
  // The coroutine holds its own copy, because alive_ goes away with the object. After an await it
  // is read before any member is touched.
  const std::shared_ptr<bool> alive = alive_;
  running_ = true;
  while (wanted_ && !disposed_) {
    // Cleared before the pass, so a request arriving during it survives and the loop goes round
    // again. Clearing it afterwards would lose that request.
    wanted_ = false;
    try {
      co_await reconcileOnce();
    } catch (...) {
      if (!*alive) co_return;
      logger_.warning(QStringLiteral("share acceleration reconcile failed"), {}, AppError::fromCurrent());
      // Leaves the loop, so a lasting failure is not repeated without pause; the next signal,
      // timer tick or request already waiting starts a new pass.
      break;
    }
    if (!*alive) co_return;
  }
  // Must come before the check below, as requestReconcile starts a pass only when none is running.
  running_ = false;
  if (wanted_ && !disposed_) requestReconcile();
}

QCoro::Task<bool> ShareAcceleration::stillDownloading(QString engineTaskId) {
  const Result<std::vector<Task>> rows = co_await c_.tasks->listByEngineTaskId(engineTaskId);
  // Unknown counts as still downloading: stopping a torrent that downloads would pause it.
  if (rows.isFailure()) co_return true;
  // Several tasks can share one engine task, one for each file; a single unfinished one keeps the
  // whole torrent busy.
  for (const Task &t : rows.value()) {
    if (share_acceleration_detail::downloadingState(t.status)) co_return true;
  }
  co_return false;
}

QCoro::Task<bool> ShareAcceleration::stopSeeding(QString engineTaskId) {
  try {
    co_await c_.engine->unseedTask(engineTaskId);
  } catch (...) {
    logger_.warning(QStringLiteral("stop seeding failed"), {{"engineTaskId", engineTaskId}}, AppError::fromCurrent());
    // The id stays in seeded_, so a later pass that still finds it unwanted tries again.
    co_return false;
  }
  if (seeded_.remove(engineTaskId) > 0) {
    logger_.info(QStringLiteral("share acceleration seeded task stopped"), {{"engineTaskId", engineTaskId}});
  }
  co_return true;
}

QCoro::Task<void> ShareAcceleration::reconcileOnce() {
  // Nothing to offer and nothing of ours to stop where sharing can never be allowed.
  if (!canEverShare() && seeded_.isEmpty()) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const DeviceState device = c_.deviceState ? c_.deviceState->current() : DeviceState::unsupported();
  const bool allowed = c_.settings && c_.settings->current().shareAcceleration && device.supported &&
                       device.connected && !device.metered;
  if (!allowed) {
    // Only what this service seeded, and never a torrent with a file still on its way.
    const QStringList ours = seeded_.keys();
    // Walks a copy of the keys, since seeded_ loses entries inside the loop.
    for (const QString &id : ours) {
      const bool busy = co_await stillDownloading(id);
      if (!*alive) co_return;
      if (busy) {
        seeded_.remove(id);  // the download owns the torrent again
        continue;
      }
      co_await stopSeeding(id);
      if (!*alive) co_return;
    }
    co_return;
  }

  const std::vector<TaskStatus> completedOnly{TaskStatus::completed};
  const Result<std::vector<Task>> listed = co_await c_.tasks->listByStatuses(completedOnly);
  if (!*alive) co_return;
  // One entry for each torrent, with its completed tasks together; tasks without an engine id
  // cannot be seeded and are left out.
  std::map<QString, std::vector<Task>> groups;
  for (const Task &t : listed.valueOrNull() ? *listed.valueOrNull() : std::vector<Task>()) {
    if (t.protocol != TransferProtocol::magnet && t.protocol != TransferProtocol::torrent) continue;
    const QString id = t.engineTaskId.value_or(QString()).trimmed();
    if (!id.isEmpty()) groups[id].push_back(t);
  }
  std::vector<std::pair<QString, std::vector<Task>>> ordered(groups.begin(), groups.end());
  auto newest = [](const std::vector<Task> &g) {
    QDateTime n;
    for (const Task &t : g) n = std::max(n, t.updatedAt);
    return n;
  };
  // The most recently updated torrents come first. Ties keep the map's id order, so the choice at
  // the limit does not change from pass to pass.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [&newest](const auto &a, const auto &b) { return newest(a.second) > newest(b.second); });
  QHash<QString, SeedingCandidate> candidates;
  for (const auto &[id, group] : ordered) {
    // Counts accepted torrents, not examined ones: if 4 of the first 24 are turned down, the 24th
    // takes the last of the 20 places and the rest are not evaluated.
    if (candidates.size() >= kMaxSeeded) break;
    const std::optional<SeedingCandidate> candidate = co_await evaluateCandidate(id, group);
    if (!*alive) co_return;
    if (candidate) candidates.insert(id, *candidate);
  }
  const QStringList seededIds = seeded_.keys();
  for (const QString &id : seededIds) {
    const auto found = candidates.constFind(id);
    // An unchanged file list is left running. If "0,3" is seeded and "0,3,5" is now due, the
    // torrent is stopped here and started with three files below.
    if (found != candidates.cend() && share_acceleration_detail::joined(found->fileIndexes) == seeded_.value(id))
      continue;
    const bool busy = co_await stillDownloading(id);
    if (!*alive) co_return;
    if (busy) {
      seeded_.remove(id);
      continue;
    }
    co_await stopSeeding(id);
    if (!*alive) co_return;
  }
  for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
    const QString text = share_acceleration_detail::joined(it->fileIndexes);
    // Candidates have at least one file, so an id that is not in seeded_ differs here and gets
    // started.
    if (seeded_.value(it.key()) == text) continue;
    try {
      co_await c_.engine->seedTask(it->magnet, it->downloadPath, it->fileIndexes);
      if (!*alive) co_return;
      // Recorded only once the engine has accepted it. A failed start leaves no entry, so the next
      // pass tries again, and the other candidates still get their turn.
      seeded_.insert(it.key(), text);
      logger_.info(QStringLiteral("share acceleration seeding"),
                   {{"engineTaskId", it.key()}, {"files", qint64(it->fileIndexes.size())}});
    } catch (...) {
      if (!*alive) co_return;
      seeded_.remove(it.key());
      logger_.warning(QStringLiteral("start seeding failed"), {{"engineTaskId", it.key()}}, AppError::fromCurrent());
    }
  }
}

// Decides whether a torrent can be seeded, and with which files. It needs no unfinished task, a
// resource that is not deleted, a magnet and at least one intact local file. An exception rules
// out this torrent alone.
QCoro::Task<std::optional<SeedingCandidate>> ShareAcceleration::evaluateCandidate(QString engineTaskId,
                                                                                  std::vector<Task> group) {
  try {
    const Result<std::vector<Task>> all = co_await c_.tasks->listByEngineTaskId(engineTaskId);
    // The group holds completed tasks only, so the full list is read to find files of the same
    // torrent still downloading. If that read fails, the group has to do.
    const std::vector<Task> rows = all.isSuccess() ? all.value() : group;
    for (const Task &t : rows) {
      if (share_acceleration_detail::downloadingState(t.status)) co_return std::nullopt;
    }
    std::vector<Task> completed;
    for (const Task &t : rows) {
      if (t.status == TaskStatus::completed) completed.push_back(t);
    }
    if (completed.empty()) co_return std::nullopt;
    QString resourceId;
    for (const Task &t : completed) {
      if (t.resourceId && !t.resourceId->isEmpty()) {
        resourceId = *t.resourceId;
        break;
      }
    }
    if (resourceId.isEmpty()) co_return std::nullopt;
    const std::optional<TaskResourceInfo> resource = co_await c_.resources->findResource(resourceId);
    if (!resource || resource->deleted) co_return std::nullopt;
    std::optional<QString> magnet =
        resource->magnet ? std::optional<QString>(resource->magnet->trimmed()) : std::nullopt;
    // The resource's own magnet is preferred; a missing or blank one is built from the info-hash.
    if (!magnet || magnet->isEmpty()) magnet = magnetFromInfoHash(resource->infoHash);
    if (!magnet) co_return std::nullopt;
    const std::vector<TaskResourceFileInfo> files = co_await c_.resources->listFiles(resourceId);
    std::vector<qint64> shareable;
    for (const Task &t : completed) {
      if (!t.fileIndex) continue;
      const Result<bool> exists = co_await c_.localFiles->refreshExists(t.resourceFileId);
      if (exists.isFailure() || !exists.value()) continue;
      const Result<std::optional<LocalFile>> local = co_await c_.localFiles->findByResourceFile(t.resourceFileId);
      const auto file =
          std::find_if(files.begin(), files.end(), [&t](const auto &f) { return f.id == t.resourceFileId; });
      if (local.isFailure() || !local.value() || file == files.end() || local.value()->localUri.isEmpty()) continue;
      const std::optional<qint64> actual = StorageService::fileSize(local.value()->localUri);
      if (!actual || *actual < 1) continue;
      // With 1000 bytes expected and 900 on disk the file is skipped. A listed size below 1 gives
      // nothing to compare, so any file that is not empty passes.
      if (file->size >= 1 && file->size != *actual) {
        logger_.info(QStringLiteral("skip seeding file with size mismatch"),
                     {{"taskId", t.id}, {"expected", file->size}, {"actual", *actual}});
        continue;
      }
      shareable.push_back(*t.fileIndex);
    }
    if (shareable.empty()) co_return std::nullopt;
    std::sort(shareable.begin(), shareable.end());
    co_return SeedingCandidate{*magnet, c_.storage->taskDownloadDirectory(engineTaskId), shareable};
  } catch (...) {
    logger_.warning(QStringLiteral("evaluate seeding candidate failed"), {{"engineTaskId", engineTaskId}},
                    AppError::fromCurrent());
  }
  co_return std::nullopt;
}

}  // namespace ovra
