/*
 * Brings the engine's transport mode, session upload limit and per-torrent download limits in line
 * with the settings and the current tasks. apply runs the steps in order: it probes the engine,
 * sets the mode, trims its records, sets the upload limit and then goes through the torrents. What
 * the engine accepted is remembered, so a pass without changes sends no limit again, and a failed
 * call is not remembered. Those records describe one running engine: invalidate drops them for one
 * torrent and forgetEngine drops them all. The shared alive flag tells a resumed coroutine whether
 * its owner still exists.
 */
#include "app/downloads/domain/scheduler/download_transfer_limits.h"

#include "app/downloads/domain/service/task_service_context.h"

#include <algorithm>

namespace ovra {

// `accelerated` must be callable, as it is invoked without a check. The engine may be null, in
// which case apply does nothing, and without a device service the network counts as metered.
DownloadTransferLimits::DownloadTransferLimits(std::shared_ptr<TorrentEngine> engine,
                                               std::shared_ptr<DeviceStateService> deviceState,
                                               std::function<bool(Instant)> accelerated, std::shared_ptr<bool> alive)
    : engine_(std::move(engine)),
      deviceState_(std::move(deviceState)),
      accelerated_(std::move(accelerated)),
      alive_(std::move(alive)) {
  restoreDefaultProtectedTorrentSource();
}

void DownloadTransferLimits::setProtectedTorrentSource(std::function<QSet<QString>()> source) {
  protectedTorrents_ = std::move(source);
}

void DownloadTransferLimits::restoreDefaultProtectedTorrentSource() {
  protectedTorrents_ = [] { return QSet<QString>(); };
}

// Clears both records, so the next pass sends the torrent's limit again even if the value is the
// same or the engine did not know the torrent before.
void DownloadTransferLimits::invalidate(const QString &engineTaskId) {
  const bool had = limitCache_.remove(engineTaskId) > 0;
  const bool wasMissing = missingInEngine_.remove(engineTaskId);
  if (had || wasMissing)
    logger_.info(QStringLiteral("transfer limit cache invalidated"), {{"engineTaskId", engineTaskId}});
}

// Empties whatever was learned from the engine, including the cached probe, so the next apply asks
// and sends everything afresh.
void DownloadTransferLimits::forgetEngine() {
  limitCache_.clear();
  missingInEngine_.clear();
  lastSessionUploadLimit_.reset();
  probeResult_.reset();
  probeExpiry_.reset();
  lastTransportMode_.reset();
}

bool DownloadTransferLimits::perTorrentLimit(const UserSettings &settings, Instant now) const {
  const bool accelerated = accelerated_(now);
  return !accelerated && settings.perTorrentDownloadLimit > 0;
}

QCoro::Task<bool> DownloadTransferLimits::probeEngineSession(Instant now) {
  // The answer holds until probeExpiry_, whether it was yes or no. The lifetime counts from the
  // `now` of the pass, not from the engine's reply.
  if (probeResult_ && probeExpiry_ && now < *probeExpiry_) co_return *probeResult_;
  const std::optional<bool> previous = probeResult_;
  bool available = false;
  const std::shared_ptr<bool> alive = alive_;
  try {
    const TorrentEngineStatus status = co_await engine_->getEngineStatus();
    if (!*alive) co_return false;
    available = status.initialized && status.capabilities.contains(QStringLiteral("session"));
    if (!previous || *previous != available) {
      logger_.info(
          available ? QStringLiteral("engine session settings available")
                    : QStringLiteral("engine session settings unavailable"),
          {{"platform", status.platform}, {"initialized", status.initialized}, {"capabilities", status.capabilities}});
    }
  } catch (...) {
    if (!*alive) co_return false;
    // An engine whose session cannot start answers with a failure: that is "unavailable".
    available = false;
    // Logs only the first failure or a change from available, so an engine that stays down does
    // not add a line at each probe.
    if (!previous || *previous) {
      logger_.info(QStringLiteral("engine session settings probe failed"), {}, std::current_exception());
    }
  }
  probeResult_ = available;
  probeExpiry_ = now + kProbeLifetime;
  co_return available;
}

QCoro::Task<void> DownloadTransferLimits::applyTransportMode(PeerTransportMode mode) {
  if (lastTransportMode_ == mode) co_return;
  const bool utp = mode == PeerTransportMode::utpAndTcp;
  try {
    co_await engine_->setPeerTransportUtp(utp);
    // Set only once the engine has accepted the mode; after an exception the old value stays and
    // the next pass tries again.
    lastTransportMode_ = mode;
    logger_.info(utp ? QStringLiteral("transport mode: utp+tcp (unlimited)")
                     : QStringLiteral("transport mode: tcp-only (limited)"));
  } catch (...) {
    logger_.warning(QStringLiteral("transport mode apply failed"), {}, std::current_exception());
  }
}

QCoro::Task<void> DownloadTransferLimits::applySessionUploadLimit(qint64 limit) {
  if (lastSessionUploadLimit_ == limit) co_return;
  try {
    co_await engine_->setSessionUploadLimit(limit);
    lastSessionUploadLimit_ = limit;
    logger_.info(QStringLiteral("session upload limit applied"), {{"bytesPerSecond", limit}});
  } catch (...) {
    logger_.warning(QStringLiteral("session upload limit apply failed"), {{"bytesPerSecond", limit}},
                    std::current_exception());
  }
}

// A torrent whose files all wait, are paused or failed is not held by the engine after a restart: a
// limit call for it would only fail, thousands of times for a large library.
DownloadTransferLimits::TorrentActivity DownloadTransferLimits::activityOf(const std::vector<Task> &tasks) {
  TorrentActivity activity;
  for (const Task &t : tasks) {
    if (!t.isSubmitted()) continue;
    const QString id = *t.engineTaskId;
    // Several tasks can share a torrent. The first one fixes its place in `order` and enters
    // false, which any downloading file turns to true.
    if (!activity.active.contains(id)) {
      activity.order << id;
      activity.active.insert(id, false);
    }
    if (t.status == TaskStatus::downloading) activity.active[id] = true;
    if (holdsEngineTorrent(t.status)) activity.held.insert(id);
  }
  return activity;
}

QCoro::Task<void> DownloadTransferLimits::apply(std::vector<Task> tasks, UserSettings settings, Instant now) {
  if (!engine_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const bool available = co_await probeEngineSession(now);
  if (!*alive || !available) co_return;
  const bool accelerated = accelerated_(now);
  const QSet<QString> protectedIds = protectedTorrents_ ? protectedTorrents_() : QSet<QString>();
  const TorrentActivity activity = activityOf(tasks);
  const PeerTransportMode mode =
      (accelerated || settings.perTorrentDownloadLimit < 1) ? PeerTransportMode::utpAndTcp : PeerTransportMode::tcpOnly;
  co_await applyTransportMode(mode);
  // The mode has been applied by now even without torrents; the upload limit waits until there is
  // one.
  if (!*alive || activity.order.isEmpty()) co_return;

  // A torrent no longer held loses its cached limit, so it is sent again on return. Missing marks
  // stay as long as a submitted task names the torrent.
  for (const QString &id : limitCache_.keys()) {
    if (!activity.held.contains(id)) limitCache_.remove(id);
  }
  for (const QString &id : QStringList(missingInEngine_.values())) {
    if (!activity.active.contains(id)) missingInEngine_.remove(id);
  }
  const DeviceState device = deviceState_ ? deviceState_->current() : DeviceState::unsupported();
  // Unknown networks count as metered, so the cap applies there. A setting of 80000 gives 80000
  // when metered and 0 when not; a negative setting becomes 0.
  const bool metered = device.supported ? device.metered : true;
  const qint64 uploadLimit =
      (metered && !settings.unlimitedUploadOnMetered) ? std::max<qint64>(settings.sessionUploadLimit, 0) : 0;
  co_await applySessionUploadLimit(uploadLimit);
  if (!*alive) co_return;

  for (const QString &id : activity.order) {
    // Starts at 0, so a torrent that is protected, accelerated or no longer downloading has its
    // earlier limit lifted. A held torrent without a cache entry is sent even a 0.
    TransferLimit limit;
    if (activity.active.value(id) && !accelerated && !protectedIds.contains(id)) {
      limit.download = std::max<qint64>(settings.perTorrentDownloadLimit, 0);
    }
    if (!activity.held.contains(id) || missingInEngine_.contains(id)) continue;
    const auto cached = limitCache_.constFind(id);
    // Equality looks at the download value alone, which is also the only one passed to the engine.
    if (cached != limitCache_.cend() && *cached == limit) continue;
    if (!co_await applyTorrentLimit(id, limit)) co_return;
  }
}

// Returns false only when the owner is gone, which ends the loop in apply. An AppError for one
// torrent still returns true, so the others get their limits.
QCoro::Task<bool> DownloadTransferLimits::applyTorrentLimit(QString id, TransferLimit limit) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    co_await engine_->setTransferLimits(id, limit.download);
    if (!*alive) co_return false;
    limitCache_.insert(id, limit);
    logger_.info(QStringLiteral("transfer limit applied"),
                 {{"engineTaskId", id}, {"downloadBps", limit.download}, {"uploadBps", limit.upload}});
  } catch (const AppError &error) {
    if (!*alive) co_return false;
    // An unknown torrent is recorded and skipped by later passes until invalidate or forgetEngine
    // clears it, or no submitted task names it. Other AppErrors leave no record and are retried.
    if (error.code() == AppErrorCode::torrentNotFound && error.is<NativeError>()) {
      if (!missingInEngine_.contains(id)) {
        missingInEngine_.insert(id);
        logger_.info(QStringLiteral("transfer limit target missing in engine; skip until re-added"),
                     {{"engineTaskId", id}});
      }
    } else {
      logger_.warning(QStringLiteral("transfer limit apply failed"),
                      {{"engineTaskId", id}, {"downloadBps", limit.download}}, error);
    }
  }
  co_return true;
}

}  // namespace ovra
