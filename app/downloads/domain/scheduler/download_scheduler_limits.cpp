// The scheduler's stall check and the limits it pushes to the engine.

#include "app/downloads/domain/scheduler/download_scheduler.h"

namespace ovra {

namespace {

// If both tasks have an engine task id, those ids alone decide, whatever the resource ids say.
// Otherwise the resource ids are compared, and a task with neither id matches nothing.
bool isSameTorrent(const Task& a, const Task& b) {
  if (a.engineTaskId && b.engineTaskId) return *a.engineTaskId == *b.engineTaskId;
  if (a.resourceId) return b.resourceId == a.resourceId;
  return false;
}

// Integer division drops the fraction, so 1999999 microseconds log as 1 second.
qint64 wholeSeconds(std::chrono::microseconds d) { return d.count() / 1000000; }

// Statuses only a task the engine holds can have.
bool engineWorksOn(TaskStatus s) {
  return s == TaskStatus::downloading || s == TaskStatus::queued || s == TaskStatus::parsing ||
         s == TaskStatus::verifying;
}

}  // namespace

// An unset accelerationActive_ callback counts as not accelerated. checkStalls uses the answer to
// choose between failing stalled tasks and only watching them.
bool DownloadScheduler::perTorrentLimit(const UserSettings& settings, Instant now) const {
  const bool accelerated = accelerationActive_ && accelerationActive_(now);
  return !accelerated && settings.perTorrentDownloadLimit > 0;
}

// A sibling counts when its mark is at most kSiblingWindow old, the boundary included; one without
// a mark does not.
bool DownloadScheduler::siblingRecentlyProgressed(const Task& task, const std::vector<const Task*>& downloading,
                                                  Instant now) const {
  for (const Task* other : downloading) {
    if (other->id == task.id || !isSameTorrent(task, *other)) continue;
    const auto mark = marks_.constFind(other->id);
    if (mark != marks_.cend() && now - mark->time <= kSiblingWindow) return true;
  }
  return false;
}

// Compares byte counts with marks kept from earlier passes. The by-value parameters live in the
// coroutine frame across the awaits, and `downloading` points into `tasks`, so that vector must
// not change while the loop runs.
QCoro::Task<QStringList> DownloadScheduler::checkStalls(std::vector<Task> tasks, UserSettings settings, Instant now) {
  QStringList failed;
  // With both times at 0 nothing is measured. Dropping the state means that a setting turned on
  // later starts from fresh marks instead of counting the time in between.
  if (settings.stallTimeout.count() == 0 && settings.stallReannounceInterval.count() == 0) {
    marks_.clear();
    limitMarks_.clear();
    reannouncedAt_.clear();
    exemptionLogged_.clear();
    co_return failed;
  }
  std::vector<const Task*> downloading;
  QSet<QString> ids;
  for (const Task& t : tasks) {
    if (t.status != TaskStatus::downloading) continue;
    downloading.push_back(&t);
    ids.insert(t.id);
  }
  // A task seen here in another status loses its mark, so a long pause is not counted as a stall.
  // keys() returns a list of its own, which lets the loop remove entries from the hash.
  for (const QString& id : marks_.keys()) {
    if (!ids.contains(id)) marks_.remove(id);
  }
  for (const QString& id : reannouncedAt_.keys()) {
    if (!ids.contains(id)) reannouncedAt_.remove(id);
  }
  std::chrono::seconds interval{0};
  // Timeout 300 s with reannounce interval 120 s gives 120 s; timeout 60 s with the same interval
  // gives 60 s. A timeout of 0 is passed over, and an interval of 0 leaves 0, which turns
  // reannouncing off.
  if (settings.stallReannounceInterval.count() > 0) {
    interval = (settings.stallTimeout.count() > 0 && settings.stallTimeout <= settings.stallReannounceInterval)
                   ? settings.stallTimeout
                   : settings.stallReannounceInterval;
  }
  if (perTorrentLimit(settings, now)) {
    co_await checkStallsUnderLimit(downloading, settings, now, interval);
    co_return failed;
  }
  for (const QString& id : limitMarks_.keys()) {
    if (!ids.contains(id)) limitMarks_.remove(id);
  }
  exemptionLogged_.intersect(ids);
  // Copied into the frame because alive_ is itself a member: after an await the local copy must be
  // read before any member is touched.
  const std::shared_ptr<bool> alive = alive_;
  for (const Task* task : downloading) {
    const QString id = task->id;
    const auto mark = marks_.constFind(id);
    // A first sighting or a gain in bytes restarts the clock; an equal or lower count leaves the
    // mark alone. Clearing the other two records lets a later stall be reannounced and logged
    // anew.
    if (mark == marks_.cend() || task->downloadedBytes > mark->bytes) {
      marks_.insert(id, ProgressMark{task->downloadedBytes, now});
      reannouncedAt_.remove(id);
      exemptionLogged_.remove(id);
      continue;
    }
    const std::chrono::microseconds stalled = now - mark->time;
    // A timeout of 0 allows reannouncing without failing. With a timeout of 300 s, a stall of 299
    // s ends here and one of exactly 300 s goes on.
    if (settings.stallTimeout.count() == 0 || stalled < settings.stallTimeout) {
      co_await maybeReannounce(id, now, interval, stalled);
      if (!*alive) co_return failed;
      continue;
    }
    // The new mark grants another full timeout. maybeReannounce still gets the old `stalled`,
    // which is no shorter than the interval; measured from the new mark it would be 0 and no
    // request would go out.
    if (siblingRecentlyProgressed(*task, downloading, now)) {
      marks_.insert(id, ProgressMark{task->downloadedBytes, now});
      co_await maybeReannounce(id, now, interval, stalled);
      if (!*alive) co_return failed;
      if (!exemptionLogged_.contains(id)) {
        exemptionLogged_.insert(id);
        logger_.info(QStringLiteral("stall check exempted: sibling file active"),
                     {{"taskId", id}, {"stalledSeconds", wholeSeconds(stalled)}});
      }
      continue;
    }
    // The retries are marked as used up before the first await, so code that runs while the
    // service call is pending already sees them spent.
    failed << id;
    marks_.remove(id);
    reannouncedAt_.remove(id);
    attempts_.insert(id, settings.retryLimit);
    co_await service_->markFailed(id, QStringLiteral("TASK_DOWNLOAD_STALLED"));
    co_await service_->releaseEngineTaskById(id);
    if (!*alive) co_return failed;
    logger_.warning(QStringLiteral("task stalled and marked failed"),
                    {{"taskId", id}, {"stalledSeconds", wholeSeconds(stalled)}});
  }
  co_return failed;
}

// Fails nothing. limitMarks_ holds the time of the last gain, because marks_ is rewritten for
// every task on each pass here and could not show how long one has stood still.
QCoro::Task<void> DownloadScheduler::checkStallsUnderLimit(const std::vector<const Task*>& downloading,
                                                           const UserSettings& settings, Instant now,
                                                           std::chrono::seconds interval) {
  // Copy what the loop needs: the caller's vector lives in its own frame, which outlives this one.
  std::vector<Task> tasks;
  for (const Task* t : downloading) tasks.push_back(*t);
  QSet<QString> ids;
  for (const Task& t : tasks) ids.insert(t.id);
  for (const QString& id : limitMarks_.keys()) {
    if (!ids.contains(id)) limitMarks_.remove(id);
  }
  const std::chrono::seconds timeout = settings.stallTimeout;
  const std::shared_ptr<bool> alive = alive_;
  for (const Task& task : tasks) {
    const QString id = task.id;
    const auto mark = limitMarks_.constFind(id);
    if (mark == limitMarks_.cend() || task.downloadedBytes > mark->bytes) {
      limitMarks_.insert(id, ProgressMark{task.downloadedBytes, now});
      reannouncedAt_.remove(id);
      exemptionLogged_.remove(id);
    } else {
      const std::chrono::microseconds stalled = now - mark->time;
      co_await maybeReannounce(id, now, interval, stalled);
      if (!*alive) co_return;
      if (timeout.count() > 0 && stalled >= timeout && !exemptionLogged_.contains(id)) {
        exemptionLogged_.insert(id);
        logger_.info(QStringLiteral("stall check exempted while global limit active"),
                     {{"taskId", id}, {"stalledSeconds", wholeSeconds(stalled)}});
      }
    }
    // The ordinary check starts afresh once the limit ends.
    marks_.insert(id, ProgressMark{task.downloadedBytes, now});
  }
}

// With a 120 s interval and a pass every 50 s, requests go out at 150 s and 300 s of stall: at 200
// s and 250 s the last one is only 50 s and 100 s old.
QCoro::Task<void> DownloadScheduler::maybeReannounce(QString taskId, Instant now, std::chrono::seconds interval,
                                                     std::chrono::microseconds stalled) {
  if (interval.count() <= 0 || stalled < interval) co_return;
  const auto last = reannouncedAt_.constFind(taskId);
  if (last != reannouncedAt_.cend() && now - *last < interval) co_return;
  // Recorded before the await, so an overlapping pass does not send a second request, and a failed
  // request also waits out the interval.
  reannouncedAt_.insert(taskId, now);
  const QString reason = QStringLiteral("stalled");
  co_await service_->reannounceTask(taskId, reason);
}

// Both outcomes are cached until probeExpiry_, so a failing engine is not asked on every pass
// either. Only a first or changed outcome is logged.
QCoro::Task<bool> DownloadScheduler::probeEngineSession(Instant now) {
  if (probeResult_ && probeExpiry_ && now < *probeExpiry_) co_return *probeResult_;
  const std::optional<bool> previous = probeResult_;
  bool available = false;
  const std::shared_ptr<bool> alive = alive_;
  try {
    const TorrentEngineStatus status = co_await engine_->getEngineStatus();
    if (!*alive) co_return false;
    available = status.initialized && status.capabilities.contains(QStringLiteral("session"));
    if (!previous || *previous != available) {
      logger_.info(available ? QStringLiteral("engine session settings available")
                             : QStringLiteral("engine session settings unavailable"),
                   {{"platform", status.platform}, {"initialized", status.initialized},
                    {"capabilities", status.capabilities}});
    }
  } catch (...) {
    if (!*alive) co_return false;
    // An engine whose session cannot start answers with a failure: that is "unavailable".
    available = false;
    if (!previous || *previous) {
      logger_.info(QStringLiteral("engine session settings probe failed"), {}, std::current_exception());
    }
  }
  probeResult_ = available;
  probeExpiry_ = now + kProbeLifetime;
  co_return available;
}

// lastTransportMode_ is empty at first, so the first mode is sent whatever it is. It is set only
// after the engine accepts, so a failed call is tried again on the next pass.
QCoro::Task<void> DownloadScheduler::applyTransportMode(PeerTransportMode mode) {
  if (lastTransportMode_ == mode) co_return;
  const bool utp = mode == PeerTransportMode::utpAndTcp;
  try {
    co_await engine_->setPeerTransportUtp(utp);
    lastTransportMode_ = mode;
    logger_.info(utp ? QStringLiteral("transport mode: utp+tcp (unlimited)")
                     : QStringLiteral("transport mode: tcp-only (limited)"));
  } catch (...) {
    logger_.warning(QStringLiteral("transport mode apply failed"), {}, std::current_exception());
  }
}

// Remembers only a limit the engine accepted, as applyTransportMode does. The error stops here, so
// the per-torrent limits still get their turn.
QCoro::Task<void> DownloadScheduler::applySessionUploadLimit(qint64 limit) {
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

QCoro::Task<void> DownloadScheduler::applyTransferLimits(std::vector<Task> tasks, UserSettings settings, Instant now) {
  if (!engine_) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const bool available = co_await probeEngineSession(now);
  if (!*alive || !available) co_return;
  const bool accelerated = accelerationActive_ && accelerationActive_(now);
  const QSet<QString> protectedIds = protectedTorrents_ ? protectedTorrents_() : QSet<QString>();

  // Per torrent: whether any of its files downloads, in first-seen order; and the torrents the engine
  // works on in this run. A torrent whose files all wait, are paused or failed is not held by the engine
  // after a restart: a limit call for it would only fail, thousands of times for a large library.
  QStringList order;
  QHash<QString, bool> active;
  QSet<QString> held;
  for (const Task& t : tasks) {
    if (!t.isSubmitted()) continue;
    const QString id = *t.engineTaskId;
    // A key in `active` means the torrent has a submitted task, and its value whether any of its
    // files downloads: one paused and one downloading file give a single entry, true.
    if (!active.contains(id)) {
      order << id;
      active.insert(id, false);
    }
    if (t.status == TaskStatus::downloading) active[id] = true;
    if (engineWorksOn(t.status)) held.insert(id);
  }
  const PeerTransportMode mode = (accelerated || settings.perTorrentDownloadLimit < 1) ? PeerTransportMode::utpAndTcp
                                                                                       : PeerTransportMode::tcpOnly;
  // The mode is applied even when no task is submitted; the steps after it need at least one
  // torrent.
  co_await applyTransportMode(mode);
  if (!*alive || order.isEmpty()) co_return;

  // Forgetting a torrent the engine has stopped working on makes its limit go out again if it
  // returns. The missing marks below last longer, as long as a submitted task names the torrent.
  for (const QString& id : limitCache_.keys()) {
    if (!held.contains(id)) limitCache_.remove(id);
  }
  for (const QString& id : QStringList(missingInEngine_.values())) {
    if (!active.contains(id)) missingInEngine_.remove(id);
  }
  const DeviceState device = deviceState_ ? deviceState_->current() : DeviceState::unsupported();
  // A device that cannot report its network counts as metered. With a session limit of 50000, a
  // metered network gives 50000, an unmetered one 0, and a metered one with
  // unlimitedUploadOnMetered also 0.
  const bool metered = device.supported ? device.metered : true;
  const qint64 uploadLimit =
      (metered && !settings.unlimitedUploadOnMetered) ? std::max<qint64>(settings.sessionUploadLimit, 0) : 0;
  co_await applySessionUploadLimit(uploadLimit);
  if (!*alive) co_return;

  for (const QString& id : order) {
    // The limit stays 0 for accelerated, protected or non-downloading torrents, which lifts an
    // earlier one: 500000 sent while downloading is replaced by 0 once the files only verify.
    TransferLimit limit;
    if (active.value(id) && !accelerated && !protectedIds.contains(id)) {
      limit.download = std::max<qint64>(settings.perTorrentDownloadLimit, 0);
    }
    if (!held.contains(id) || missingInEngine_.contains(id)) continue;
    const auto cached = limitCache_.constFind(id);
    if (cached != limitCache_.cend() && *cached == limit) continue;
    try {
      co_await engine_->setTransferLimits(id, limit.download);
      if (!*alive) co_return;
      limitCache_.insert(id, limit);
      logger_.info(QStringLiteral("transfer limit applied"),
                   {{"engineTaskId", id}, {"downloadBps", limit.download}, {"uploadBps", limit.upload}});
    } catch (const AppError& error) {
      if (!*alive) co_return;
      // A torrent the engine does not know is set aside, so later passes skip it. Other AppErrors
      // leave the cache as it was, and the next pass tries again.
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
  }
}

}  // namespace ovra
