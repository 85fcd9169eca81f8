// The queue operations a user sets off from the transfer page: each runs the task service's operation
// and then one scheduling pass.

#include "app/downloads/domain/scheduler/download_scheduler.h"

#include "app/core/run_guarded.h"

#include <algorithm>

namespace ovra {

// `keep` holds the scheduler until the coroutine ends, since members are used after the awaits.
// The pass runs even if the service refused, and the caller gets the service's result.
QCoro::Task<Result<void>> DownloadScheduler::pauseTask(QString taskId) {
  const std::shared_ptr<DownloadScheduler> keep = weak_from_this().lock();
  const Result<void> result = co_await service_->pauseTask(taskId);
  co_await tick();
  co_return result;
}

QCoro::Task<Result<void>> DownloadScheduler::startTaskNow(QString taskId) {
  const std::shared_ptr<DownloadScheduler> keep = weak_from_this().lock();
  // Clearing the attempts gives the task its full retries again. Both records change before the
  // requeue, so they are in place when the pass runs; compareQueueOrder puts user-started tasks
  // first.
  attempts_.remove(taskId);
  userStarted_.insert(taskId);
  const Result<void> result = co_await service_->requeueTask(taskId);
  co_await tick();
  co_return result;
}

QCoro::Task<Result<Task>> DownloadScheduler::redownloadTask(QString taskId) {
  const std::shared_ptr<DownloadScheduler> keep = weak_from_this().lock();
  const Result<Task> result = co_await service_->redownloadTask(taskId);
  // startTaskNow runs the scheduling pass itself, so only the failure branch calls tick(). The
  // caller sees the outcome of the redownload, not of the start.
  if (result.isSuccess()) {
    const QString newId = result.value().id;
    const Result<void> started = co_await startTaskNow(newId);
    Q_UNUSED(started);
  } else {
    co_await tick();
  }
  co_return result;
}

QCoro::Task<Result<void>> DownloadScheduler::setPinned(QString taskId, bool pinned) {
  const std::shared_ptr<DownloadScheduler> keep = weak_from_this().lock();
  const Result<void> result = co_await service_->setPinned(taskId, pinned);
  co_await tick();
  co_return result;
}

QCoro::Task<void> DownloadScheduler::moveInQueueBody(QString taskId, int step) {
  const std::vector<Task> active = co_await loadActiveTasks();
  std::vector<Task> queue;
  for (const Task &t : active) {
    if (isQueueCandidate(t.status)) queue.push_back(t);
  }
  // One `now` serves both the sort and the priority check below, because effective priority
  // depends on time.
  const QDateTime now = clock_->nowUtc();
  sortByQueueOrder(queue, now);
  const auto found = std::find_if(queue.begin(), queue.end(), [&taskId](const Task &t) { return t.id == taskId; });
  if (found == queue.end()) throw ValidationError(QStringLiteral("只有排队中的任务可以调整顺序"));
  const qint64 from = found - queue.begin();
  const qint64 to = from + step;
  // Moving past either end, or into a group with another pin state or priority, ends quietly as a
  // success: rank is compared after those two, so it could not carry the task across.
  if (to < 0 || to >= qint64(queue.size())) co_return;
  const Task &moved = queue[std::size_t(from)];
  const Task &target = queue[std::size_t(to)];
  if (moved.pinned != target.pinned || moved.effectivePriorityAt(now) != target.effectivePriorityAt(now)) co_return;
  // Copied because erase invalidates the references. With A, B, C, D, moving B by 1 gives from 1
  // and to 2: erasing leaves A, C, D, and inserting at 2 gives A, C, B, D.
  const Task taken = moved;
  queue.erase(queue.begin() + from);
  queue.insert(queue.begin() + to, taken);
  std::vector<std::pair<QString, qint64>> ranks;
  // The whole queue is ranked (0, 10, 20 and so on), since an unranked task would sort behind
  // every ranked one of its group.
  for (std::size_t i = 0; i < queue.size(); ++i) ranks.emplace_back(queue[i].id, qint64(i) * 10);
  const Result<void> written = co_await service_->setUserRanks(ranks);
  if (written.isFailure()) written.error()->raise();
  logger_.info(QStringLiteral("queue reordered by user"), {{"taskId", taskId}, {"from", from}, {"to", to}});
}

QCoro::Task<Result<void>> DownloadScheduler::moveInQueue(QString taskId, int step) {
  const std::shared_ptr<DownloadScheduler> keep = weak_from_this().lock();
  // A coroutine lambda's captures live in the lambda object, so `body` must be a named local that
  // lasts until the await is done.
  auto body = [this, taskId, step]() -> QCoro::Task<void> { co_await moveInQueueBody(taskId, step); };
  const Result<void> result = co_await runGuarded(body);
  if (result.isFailure()) logger_.warning(QStringLiteral("queue reorder failed"), {{"taskId", taskId}}, result.error());
  co_await tick();
  co_return result;
}

}  // namespace ovra
