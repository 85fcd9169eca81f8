/*
 * Tracks how long downloading tasks have gone without new bytes, and reannounces or fails those
 * that stand still. check is the entry point for a pass; it hands over to checkUnderLimit while a
 * limit holds, and both send requests through maybeReannounce. The marks, reannounce times and log
 * flags are keyed by task id and carry over from one pass to the next, so a stall shows only by
 * comparison with an earlier pass. Since the owner can go away during an await, the shared alive
 * flag is read again before the state is used.
 */
#include "app/downloads/domain/scheduler/download_stall_watch.h"

namespace ovra {

namespace {

bool isSameTorrent(const Task &a, const Task &b) {
  if (a.engineTaskId && b.engineTaskId) return *a.engineTaskId == *b.engineTaskId;
  if (a.resourceId) return b.resourceId == a.resourceId;
  return false;
}

qint64 wholeSeconds(std::chrono::microseconds d) { return d.count() / 1000000; }

// Iterates over the list that keys() returns, not over the map, so removing entries does not
// disturb the loop.
template <typename Map>
void keepOnly(Map &map, const QSet<QString> &ids) {
  for (const QString &id : map.keys()) {
    if (!ids.contains(id)) map.remove(id);
  }
}

// How often a stalled task is reannounced: the reannounce interval, or the stall timeout when that is
// shorter (so a task is asked once more before it fails); 0: never.
std::chrono::seconds reannounceInterval(const UserSettings &settings) {
  if (settings.stallReannounceInterval.count() <= 0) return std::chrono::seconds{0};
  // A timeout of 60 s with an interval of 120 s gives 60 s; a timeout of 300 s gives 120 s. A
  // timeout of 0 means none is set and does not win as the shorter one.
  return (settings.stallTimeout.count() > 0 && settings.stallTimeout <= settings.stallReannounceInterval)
             ? settings.stallTimeout
             : settings.stallReannounceInterval;
}

}  // namespace

DownloadStallWatch::DownloadStallWatch(std::shared_ptr<TaskService> service,
                                       std::function<void(const QString &, int)> giveUp, std::shared_ptr<bool> alive)
    : service_(std::move(service)), giveUp_(std::move(giveUp)), alive_(std::move(alive)) {}

void DownloadStallWatch::forgetAll() {
  marks_.clear();
  limitMarks_.clear();
  reannouncedAt_.clear();
  exemptionLogged_.clear();
}

// Compares against the 60 s window: a sibling's mark that is 60 s old still counts, one 61 s old
// does not.
bool DownloadStallWatch::siblingRecentlyProgressed(const Task &task, const std::vector<const Task *> &downloading,
                                                   Instant now) const {
  for (const Task *other : downloading) {
    if (other->id == task.id || !isSameTorrent(task, *other)) continue;
    const auto mark = marks_.constFind(other->id);
    if (mark != marks_.cend() && now - mark->time <= kSiblingWindow) return true;
  }
  return false;
}

QCoro::Task<QStringList> DownloadStallWatch::check(std::vector<Task> tasks, UserSettings settings, Instant now,
                                                   bool underLimit) {
  QStringList failed;
  if (settings.stallTimeout.count() == 0 && settings.stallReannounceInterval.count() == 0) {
    forgetAll();
    co_return failed;
  }
  // These pointers refer to the by-value `tasks` in this frame, which must stay unchanged until
  // the loop and checkUnderLimit are done.
  std::vector<const Task *> downloading;
  QSet<QString> ids;
  for (const Task &t : tasks) {
    if (t.status != TaskStatus::downloading) continue;
    downloading.push_back(&t);
    ids.insert(t.id);
  }
  keepOnly(marks_, ids);
  keepOnly(reannouncedAt_, ids);
  const std::chrono::seconds interval = reannounceInterval(settings);
  if (underLimit) {
    co_await checkUnderLimit(downloading, settings, now, interval);
    co_return failed;
  }
  keepOnly(limitMarks_, ids);
  exemptionLogged_.intersect(ids);
  const std::shared_ptr<bool> alive = alive_;
  for (const Task *task : downloading) {
    const QString id = task->id;
    const auto mark = marks_.constFind(id);
    if (mark == marks_.cend() || task->downloadedBytes > mark->bytes) {
      marks_.insert(id, ProgressMark{task->downloadedBytes, now});
      reannouncedAt_.remove(id);
      exemptionLogged_.remove(id);
      continue;
    }
    // Computed before marks_ is changed: an insert or removal can invalidate the iterator `mark`,
    // so later steps use this value.
    const std::chrono::microseconds stalled = now - mark->time;
    if (settings.stallTimeout.count() == 0 || stalled < settings.stallTimeout) {
      co_await maybeReannounce(id, now, interval, stalled);
      if (!*alive) co_return failed;
      continue;
    }
    if (siblingRecentlyProgressed(*task, downloading, now)) {
      // Restarts the timeout for the exempted task. The log flag stays set until the task gains
      // bytes or leaves the downloading set, so a long exemption is logged once.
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
    failed << id;
    marks_.remove(id);
    reannouncedAt_.remove(id);
    // giveUp_ runs before the first await, so the retries are already recorded as spent while the
    // service marks the task failed.
    giveUp_(id, settings.retryLimit);
    co_await service_->markFailed(id, QStringLiteral("TASK_DOWNLOAD_STALLED"));
    co_await service_->releaseEngineTaskById(id);
    if (!*alive) co_return failed;
    logger_.warning(QStringLiteral("task stalled and marked failed"),
                    {{"taskId", id}, {"stalledSeconds", wholeSeconds(stalled)}});
  }
  co_return failed;
}

// Works with two marks per task. limitMarks_ keeps the time of the last gain for reannouncing and
// logging, while marks_ moves to `now` on each pass. With a timeout of 300 s, a task idle for 20
// minutes under the limit still has the full 300 s after the last limited pass.
QCoro::Task<void> DownloadStallWatch::checkUnderLimit(const std::vector<const Task *> &downloading,
                                                      const UserSettings &settings, Instant now,
                                                      std::chrono::seconds interval) {
  // Copy what the loop needs: the caller's vector lives in its own frame, which outlives this one.
  std::vector<Task> tasks;
  for (const Task *t : downloading) tasks.push_back(*t);
  QSet<QString> ids;
  for (const Task &t : tasks) ids.insert(t.id);
  keepOnly(limitMarks_, ids);
  const std::chrono::seconds timeout = settings.stallTimeout;
  const std::shared_ptr<bool> alive = alive_;
  for (const Task &task : tasks) {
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

QCoro::Task<void> DownloadStallWatch::maybeReannounce(QString taskId, Instant now, std::chrono::seconds interval,
                                                      std::chrono::microseconds stalled) {
  // Both the stall and the time since the last request must reach the interval. An interval of 0
  // sends nothing.
  if (interval.count() <= 0 || stalled < interval) co_return;
  const auto last = reannouncedAt_.constFind(taskId);
  if (last != reannouncedAt_.cend() && now - *last < interval) co_return;
  // Stored ahead of the await, so a request that fails or is still pending holds back the next one
  // too.
  reannouncedAt_.insert(taskId, now);
  const QString reason = QStringLiteral("stalled");
  co_await service_->reannounceTask(taskId, reason);
}

}  // namespace ovra
