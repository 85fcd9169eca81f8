/*
 * Brings the task rows and the running downloads in line with the concurrency, the device state
 * and the retry settings, one pass at a time. Row, settings and device changes go through a
 * debounce, the periodic timer calls tick directly, and both end in runPass, which repeats
 * schedule while requests keep coming in. A round loads the active rows, suspends what is over the
 * concurrency, then either holds everything or requeues and starts tasks, pushes the limits and
 * publishes the state. Coroutines keep a copy of the shared alive flag and test it after waits
 * before they touch members again.
 */
#include "app/downloads/domain/scheduler/download_scheduler.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <algorithm>

namespace ovra {

namespace {

// Paused and failed count as active here: requeueFailedTasks finds its work among these rows, and
// a user-started mark is dropped once its task leaves this list. The list is static, so the
// returned reference stays valid across waits.
const std::vector<TaskStatus> &activeStatuses() {
  static const std::vector<TaskStatus> statuses{TaskStatus::waiting,     TaskStatus::parsing, TaskStatus::queued,
                                                TaskStatus::downloading, TaskStatus::paused,  TaskStatus::verifying,
                                                TaskStatus::failed};
  return statuses;
}

// Resumes on a later turn of the event loop, after the events posted before it.
QCoro::Task<void> nextTurn(QObject *context) {
  auto turn = std::make_shared<QPromise<void>>();
  turn->start();
  // Taken before the lambda below moves the promise away.
  QFuture<void> future = turn->future();
  // Only the posted call holds the promise: a context that goes first drops the call, and the promise's
  // end (cancelled) then ends the wait as well.
  QMetaObject::invokeMethod(
      context, [turn = std::move(turn)] { turn->finish(); }, Qt::QueuedConnection);
  co_await future;
}

}  // namespace

// Members are initialised in the order the header declares them, so alive_, service_ and
// deviceState_ have to stay declared before stalls_ and limits_, which receive them here. The
// acceleration lambda reads accelerationActive_ when called, so a function set later through
// setAccelerationActive is used too.
DownloadScheduler::DownloadScheduler(Collaborators c, QObject *parent)
    : QObject(parent),
      tasks_(std::move(c.tasks)),
      service_(std::move(c.service)),
      settings_(std::move(c.settings)),
      membership_(std::move(c.membership)),
      deviceState_(std::move(c.deviceState)),
      accelerationActive_(std::move(c.accelerationActive)),
      clock_(c.clock ? c.clock : &Clock::system()),
      timers_(c.timers ? c.timers : &TimerSource::system()),
      stalls_(
          service_, [this](const QString &taskId, int attempts) { attempts_.insert(taskId, attempts); }, alive_),
      limits_(
          std::move(c.engine), deviceState_,
          [this](Instant now) { return accelerationActive_ && accelerationActive_(now); }, alive_) {
  service_->setLimitCacheCallback([this](const QString &id) { invalidateLimitCache(id); }, this);
}

// The flag goes down first, so a coroutine that resumes after this point leaves without touching
// the members.
DownloadScheduler::~DownloadScheduler() {
  *alive_ = false;
  dispose();
}

QCoro::Task<void> DownloadScheduler::start() {
  if (started_) co_return;
  started_ = true;
  state_.started = true;
  const std::shared_ptr<bool> alive = alive_;
  const UserSettings settings = settings_->current();
  // The recovery reads the service and its stores after each of its waits: it holds them to its end, also
  // when the scheduler and the service's other holders go meanwhile (a sign-out, the app closing).
  const std::shared_ptr<TaskService> service = service_;
  // The whole task lists read once the rows are repaired, not before and again after.
  std::shared_ptr<QPromise<void>> listHold = tasks_->holdListReads();
  co_await service->recoverInterruptedTasks(settings.autoResume);
  listHold->finish();
  listHold.reset();
  // stop() may have run during the wait, so started_ is tested along with the alive flag before
  // anything is subscribed.
  if (!*alive || !started_) co_return;
  // The lists held back hear of the release on the next turn of the event loop: they queue their reads
  // first, so a page waiting for its rows is not also kept behind the first pass.
  co_await nextTurn(this);
  if (!*alive || !started_) co_return;
  // Only the news that rows changed is needed here (each pass loads the rows it works on).
  auto *watch = co_await tasks_->watchCountByStatuses(activeStatuses(), this);
  if (!*alive) co_return;
  // A stop() during the last wait could not delete this watch, as taskWatch_ did not point to it
  // yet, so it is deleted here.
  if (!started_) {
    delete watch;
    co_return;
  }
  taskWatch_ = watch;
  connect(watch, &db::QueryWatch::changed, this, [this] { requestPass(); });
  settingsConnection_ = connect(settings_.get(), &SettingsService::changed, this, [this] { requestPass(); });
  if (deviceState_) {
    deviceConnection_ = connect(deviceState_.get(), &DeviceStateService::changed, this, [this] { requestPass(); });
  }
  const std::chrono::seconds tickEvery = settings.tickInterval;
  // The timer also covers what no change signal announces, such as a failed task whose back-off
  // has run out. Its interval is the one read at the start of this method; a later settings change
  // requests a pass but does not re-arm it.
  periodic_ = timers_->periodic(std::chrono::duration_cast<std::chrono::milliseconds>(tickEvery), [this] { tick(); });
  logger_.info(QStringLiteral("download scheduler started"), {{"concurrency", settings.maxConcurrentTasks},
                                                              {"autoResume", settings.autoResume},
                                                              {"tickSeconds", qint64(tickEvery.count())}});
  co_await this->tick();
}

// A QCoro task starts running when it is called, so runPass gets as far as its first real wait
// before control comes back here. Example: call A starts a run and call B arrives during its first
// round. B sets the request flag again and waits on the same promise, the loop makes a second
// round, and both complete after it.
QCoro::Task<void> DownloadScheduler::tick() {
  passRequested_ = true;
  if (!running_) {
    runPass();
    if (!running_) co_return;  // the pass finished without waiting
  }
  // The running pass loops while requests come in, so the end of this run serves this request. A
  // future resumes its waiter exactly once, however the run ends.
  QFuture<void> done = passDone_->future();
  co_await done;
}

void DownloadScheduler::requestPass() {
  if (!started_) return;
  // Assigning the new timer drops the one before, so a burst ends in one pass: requests at 0, 150
  // and 300 ms lead to a single tick at 500 ms.
  debounce_ = timers_->singleShot(kDebounce, [this] {
    debounce_.reset();
    tick();
  });
}

QCoro::Task<void> DownloadScheduler::runPass() {
  // Empty when no shared pointer owns the scheduler; the alive flag then has to end the run.
  const std::shared_ptr<DownloadScheduler> keep = weak_from_this().lock();
  running_ = true;
  const auto done = std::make_shared<QPromise<void>>();
  done->start();
  passDone_ = done;
  const std::shared_ptr<bool> alive = alive_;
  while (*alive && passRequested_) {
    // Cleared before the round, so a request that arrives while schedule waits is kept for another
    // round.
    passRequested_ = false;
    // Carried out of the handler because C++ does not allow co_await inside a catch block.
    std::exception_ptr failure;
    try {
      co_await schedule();
    } catch (...) {
      failure = std::current_exception();
    }
    // Leaving without finish() still frees the callers of tick: once the last holder drops the
    // promise, its destructor cancels and finishes the future.
    if (!*alive) co_return;
    if (failure) {
      // A failed round ends the run instead of repeating at once; the next tick begins a new one.
      co_await handlePassFailure(failure);
      break;
    }
    if (failures_ > 0 || lastErrorCode_) {
      logger_.info(QStringLiteral("download scheduler recovered"));
      clearFailures();
    }
  }
  done->finish();
  if (!*alive) co_return;
  // Cleared before the signal, so a slot that calls tick starts a new run instead of waiting on a
  // promise that has already finished.
  running_ = false;
  emit passFinished();
}

// A failed read gives an empty list, the same as having no active tasks.
QCoro::Task<std::vector<Task>> DownloadScheduler::loadActiveTasks() {
  const Result<std::vector<Task>> listed = co_await tasks_->listByStatuses(activeStatuses(), TaskRepository::kEveryRow);
  co_return listed.valueOrNull().value_or(std::vector<Task>());
}

// The user's setting applies alone when the entitlements cannot be computed or give no positive
// concurrency.
QCoro::Task<int> DownloadScheduler::effectiveConcurrency(const UserSettings &settings) {
  const int setting = settings.maxConcurrentTasks;
  const Result<Entitlements> computed = co_await membership_->computeEntitlements();
  if (computed.isSuccess() && computed.value().concurrency > 0) {
    co_return concurrencyInEffect(computed.value().concurrency, setting);
  }
  co_return setting;
}

// Keeps the first tasks in queue order and suspends the rest. With five downloading and a
// concurrency of 3, the tasks at index 3 and 4 are suspended and the result is 2. A negative
// concurrency counts as 0. A result above 0 tells schedule that its loaded rows are out of date.
QCoro::Task<int> DownloadScheduler::suspendForConcurrency(std::vector<Task> tasks, int concurrency) {
  std::vector<Task> downloading;
  for (const Task &t : tasks) {
    if (t.status == TaskStatus::downloading) downloading.push_back(t);
  }
  if (int(downloading.size()) <= concurrency) co_return 0;
  sortByQueueOrder(downloading, clock_->nowUtc());
  int suspended = 0;
  for (std::size_t i = std::size_t(std::max(concurrency, 0)); i < downloading.size(); ++i) {
    const QString id = downloading[i].id;
    co_await service_->suspendTask(id);
    logger_.info(QStringLiteral("file task suspended for concurrency"), {{"taskId", id}, {"concurrency", concurrency}});
    ++suspended;
  }
  co_return suspended;
}

// The network is tested first, so it is the reason given when both apply. The battery limit is
// inclusive: with a limit of 20, a device at 20 percent that is not charging is held. An unknown
// battery level does not hold downloads.
std::optional<DownloadPauseReason> DownloadScheduler::holdReason(const UserSettings &settings) const {
  if (!deviceState_) return std::nullopt;
  const DeviceState device = deviceState_->current();
  if (!device.supported) return std::nullopt;
  if (settings.pauseOnMetered && device.connected && device.networkType == DeviceNetworkType::cellular) {
    return DownloadPauseReason::meteredNetwork;
  }
  if (settings.pauseOnLowBattery && device.batteryPercent && !device.charging &&
      *device.batteryPercent <= settings.lowBatteryPercent) {
    return DownloadPauseReason::lowBattery;
  }
  return std::nullopt;
}

QCoro::Task<void> DownloadScheduler::schedule() {
  const UserSettings settings = settings_->current();
  // One time serves the whole round, so queue order, back-off and limits are judged at the same
  // moment.
  const Instant now = clock_->now();
  const QDateTime nowTime = now.toUtc();
  std::vector<Task> tasks = co_await loadActiveTasks();
  const int concurrency = co_await effectiveConcurrency(settings);
  const int suspended = co_await suspendForConcurrency(tasks, concurrency);
  if (suspended > 0) tasks = co_await loadActiveTasks();

  QSet<QString> present;
  for (const Task &t : tasks) present.insert(t.id);
  // Drops the marks of tasks that are no longer active, so the set does not grow with finished or
  // deleted ones.
  userStarted_.intersect(present);

  const std::optional<DownloadPauseReason> reason = holdReason(settings);
  // A hold replaces the rest of the round: no stall check, no requeue and no start.
  if (reason) {
    co_await holdForDeviceState(tasks, settings, now, concurrency, *reason);
    co_return;
  }

  const QStringList stalled = co_await stalls_.check(tasks, settings, now, limits_.perTorrentLimit(settings, now));
  if (!stalled.isEmpty()) tasks = co_await loadActiveTasks();

  const std::vector<Task> requeued = co_await requeueFailedTasks(tasks, settings, nowTime);

  std::vector<Task> candidates;
  QStringList running;
  for (const Task &t : tasks) {
    if (isQueueCandidate(t.status)) candidates.push_back(t);
    if (t.status == TaskStatus::downloading) running << t.id;
  }
  // The loaded list still shows these tasks as failed, so their waiting copies are added
  // separately.
  candidates.insert(candidates.end(), requeued.begin(), requeued.end());
  sortByQueueOrder(candidates, nowTime);
  // With a concurrency of 3 and one task running, two slots are free. The number can be zero or
  // less, and then nothing starts.
  const StartOutcome outcome = co_await startCandidates(candidates, concurrency - int(running.size()), settings);
  // The starts are copied into the loaded rows, so the limits below count the new downloads
  // without another read.
  for (Task &t : tasks) {
    if (outcome.started.contains(t.id)) t.status = TaskStatus::downloading;
  }
  for (const Task &t : requeued) {
    if (outcome.started.contains(t.id)) {
      Task copy = t;
      copy.status = TaskStatus::downloading;
      tasks.push_back(copy);
    }
  }
  co_await limits_.apply(tasks, settings, now);

  // Example: with two free slots, A starts, B uses up its last attempt, C starts and D is not
  // reached. Running gains A and C, queued holds D, and B is in neither list.
  QStringList queued;
  for (const Task &t : candidates) {
    if (outcome.started.contains(t.id)) {
      running << t.id;
    } else if (!outcome.failed.contains(t.id)) {
      queued << t.id;
    }
  }
  publishRunState(running, queued, concurrency, std::nullopt);
}

QCoro::Task<DownloadScheduler::StartOutcome> DownloadScheduler::startCandidates(std::vector<Task> candidates,
                                                                                int freeSlots, UserSettings settings) {
  StartOutcome outcome;
  for (const Task &candidate : candidates) {
    if (freeSlots < 1) break;
    const Result<void> result = co_await service_->startTask(candidate);
    if (result.isSuccess()) {
      attempts_.insert(candidate.id, 0);
      userStarted_.remove(candidate.id);
      outcome.started.insert(candidate.id);
      --freeSlots;
      continue;
    }
    // Attempts add up across passes. With a retry limit of 3, the first two failures leave the
    // task in the queue and the third marks it failed, which also keeps requeueFailedTasks from
    // taking it back. A limit of 0 marks it failed at the first failure. A failed start takes no
    // slot, so the next candidate gets its chance.
    const int attempt = attempts_.value(candidate.id, 0) + 1;
    attempts_.insert(candidate.id, attempt);
    logger_.warning(QStringLiteral("start task failed"), {{"taskId", candidate.id}, {"attempt", attempt}},
                    result.error());
    if (settings.retryLimit > 0 && attempt < settings.retryLimit) continue;
    outcome.failed.insert(candidate.id);
    co_await service_->markFailed(candidate.id, result.error()->wireCode());
  }
  co_return outcome;
}

// std::sort is not stable, so tasks that compareQueueOrder ranks as equal may come out in either
// order.
void DownloadScheduler::sortByQueueOrder(std::vector<Task> &tasks, const QDateTime &now) const {
  const QSet<QString> started = userStarted_;
  std::sort(tasks.begin(), tasks.end(),
            [&started, &now](const Task &a, const Task &b) { return compareQueueOrder(a, b, started, now); });
}

// Every running task is suspended while the device state holds downloads; the queue is still published.
QCoro::Task<void> DownloadScheduler::holdForDeviceState(std::vector<Task> tasks, UserSettings settings, Instant now,
                                                        int concurrency, DownloadPauseReason reason) {
  const QDateTime nowTime = now.toUtc();
  int held = 0;
  for (const Task &t : tasks) {
    if (t.status != TaskStatus::downloading) continue;
    co_await service_->suspendTask(t.id);
    ++held;
  }
  // The rows are read again only if something was suspended, so those tasks appear below with
  // their new status.
  if (held > 0) {
    logger_.info(QStringLiteral("downloads held by device state"),
                 {{"reason", downloadPauseReasonName(reason)}, {"tasks", held}});
    tasks = co_await loadActiveTasks();
  }
  co_await limits_.apply(tasks, settings, now);
  std::vector<Task> candidates;
  for (const Task &t : tasks) {
    if (isQueueCandidate(t.status)) candidates.push_back(t);
  }
  sortByQueueOrder(candidates, nowTime);
  QStringList queued;
  for (const Task &t : candidates) queued << t.id;
  publishRunState({}, queued, concurrency, reason);
}

// Failed tasks go back to the queue after the back-off while attempts remain; the rows now waiting.
QCoro::Task<std::vector<Task>> DownloadScheduler::requeueFailedTasks(std::vector<Task> tasks, UserSettings settings,
                                                                     QDateTime nowTime) {
  std::vector<Task> requeued;
  for (const Task &t : tasks) {
    if (t.status != TaskStatus::failed) continue;
    // The count is shared with startCandidates. With a limit of 3, a requeue makes it 1 and two
    // failed starts make it 3, after which the task stays failed. A successful start sets it back
    // to 0.
    if (settings.retryLimit < 1 || attempts_.value(t.id, 0) >= settings.retryLimit) continue;
    // With a back-off of 30 seconds, a row updated 20 seconds ago is left for a later pass. A row
    // without a valid update time does not wait.
    if (t.updatedAt.isValid() && t.updatedAt.secsTo(nowTime) < settings.retryBackoff.count()) continue;
    const int attempt = attempts_.value(t.id, 0) + 1;
    attempts_.insert(t.id, attempt);
    const Result<void> written = co_await tasks_->updateStatus(t.id, TaskStatus::waiting);
    if (written.isFailure()) continue;
    requeued.push_back(t.copyWith(TaskStatus::waiting));
    logger_.info(QStringLiteral("failed task requeued"), {{"taskId", t.id}, {"attempt", attempt}});
  }
  co_return requeued;
}

void DownloadScheduler::publishRunState(QStringList running, QStringList queued, int concurrency,
                                        std::optional<DownloadPauseReason> reason) {
  // Starts from the current state, so the failure count and the last error code are carried over.
  DownloadSchedulerState next = state_;
  next.running = std::move(running);
  next.queued = std::move(queued);
  next.concurrency = concurrency;
  next.pauseReason = reason;
  next.started = started_;
  publishState(next);
}

void DownloadScheduler::publishState(DownloadSchedulerState next) {
  // An unchanged state sends no signal, so idle periodic passes do not wake the listeners.
  if (next == state_) return;
  state_ = std::move(next);
  emit stateChanged(state_);
}

QCoro::Task<void> DownloadScheduler::handlePassFailure(std::exception_ptr error) {
  ++failures_;
  const AppErrorPtr appError = AppError::from(error);
  lastErrorCode_ = appError ? std::optional<QString>(appError->wireCode()) : std::nullopt;
  logger_.warning(QStringLiteral("download scheduler reconcile failed"), {{"failures", failures_}}, error);
  DownloadSchedulerState next = state_;
  next.failures = failures_;
  next.lastErrorCode = lastErrorCode_;
  publishState(next);
  const int every = settings_->current().engineRecoveryFailures;
  // Engine recovery is tried at each multiple of the setting: with 3, at failures 3, 6 and 9. The
  // first test turns it off for 0 and keeps the remainder from dividing by zero. After a recovery
  // that did not succeed the count goes on, so the next try comes at the next multiple.
  if (every > 0 && failures_ >= every && failures_ % every == 0) {
    const std::shared_ptr<bool> alive = alive_;
    const bool recovered = co_await service_->recoverEngine();
    if (!*alive) co_return;
    if (recovered) {
      logger_.info(QStringLiteral("torrent engine recovered"));
      limits_.forgetEngine();
      clearFailures();
    }
  }
}

void DownloadScheduler::clearFailures() {
  failures_ = 0;
  lastErrorCode_.reset();
  DownloadSchedulerState next = state_;
  next.failures = 0;
  next.lastErrorCode.reset();
  publishState(next);
}

// The pass comes first, so the boost works on the running list that pass has just published.
QCoro::Task<void> DownloadScheduler::onAccelerationChanged() {
  const std::shared_ptr<bool> alive = alive_;
  co_await tick();
  if (!*alive) co_return;
  co_await boostTransfers();
}

QCoro::Task<void> DownloadScheduler::boostTransfers() {
  // A copy, because a pass during the waits below can replace the published list.
  const QStringList running = state_.running;
  for (const QString &id : running) co_await service_->boostTask(id);
  if (!running.isEmpty()) logger_.info(QStringLiteral("transfer boost dispatched"), {{"tasks", running.size()}});
}

// May be called before start or twice: deleting a null pointer and disconnecting an empty
// connection do nothing. A round already in progress is not interrupted. Clearing started_ turns
// requestPass into a no-op and lets start run again.
void DownloadScheduler::stop() {
  started_ = false;
  state_.started = false;
  periodic_.reset();
  debounce_.reset();
  delete taskWatch_;
  taskWatch_ = nullptr;
  disconnect(settingsConnection_);
  disconnect(deviceConnection_);
}

// The service gets the same pointer the constructor registered with, so the callback to this
// object is cleared before the object goes.
void DownloadScheduler::dispose() {
  stop();
  if (service_) service_->clearLimitCacheCallback(this);
}

}  // namespace ovra
