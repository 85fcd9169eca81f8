#pragma once
// Decides which download tasks run: keeps the running file tasks at the concurrency in effect, starts
// waiting tasks in queue order, retries and requeues failed ones, holds downloads for the device state
// and publishes its state. Each pass also runs the stall check (DownloadStallWatch) and pushes the
// limits to the engine (DownloadTransferLimits).

#include "app/account/domain/rights/membership_service.h"
#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/downloads/domain/scheduler/download_scheduler_state.h"
#include "app/downloads/domain/scheduler/download_stall_watch.h"
#include "app/downloads/domain/scheduler/download_transfer_limits.h"
#include "app/downloads/domain/service/task_service.h"
#include "app/downloads/domain/settings/device_state.h"
#include "app/downloads/domain/settings/settings_service.h"

#include <QHash>
#include <QObject>
#include <QPromise>
#include <QSet>

#include <functional>
#include <memory>

namespace ovra {

class DownloadScheduler : public QObject, public std::enable_shared_from_this<DownloadScheduler> {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDebounce{200};
  static constexpr std::chrono::seconds kProbeLifetime = DownloadTransferLimits::kProbeLifetime;
  static constexpr std::chrono::seconds kSiblingWindow = DownloadStallWatch::kSiblingWindow;

  struct Collaborators {
    std::shared_ptr<TaskRepository> tasks;
    std::shared_ptr<TaskService> service;
    std::shared_ptr<SettingsService> settings;
    std::shared_ptr<MembershipService> membership;
    std::shared_ptr<DeviceStateService> deviceState;
    std::shared_ptr<TorrentEngine> engine;  // may be null
    // Whether global acceleration runs at a time; empty: never.
    std::function<bool(Instant)> accelerationActive;
    const Clock *clock = nullptr;
    TimerSource *timers = nullptr;
  };

  // Owned by a shared pointer, a pass in flight keeps the scheduler alive until it ends.
  explicit DownloadScheduler(Collaborators collaborators, QObject *parent = nullptr);
  ~DownloadScheduler() override;

  // Once: recovers interrupted tasks, subscribes, starts the periodic timer and runs a first pass.
  QCoro::Task<void> start();
  // Requests a pass and completes when the pass that serves it has finished.
  QCoro::Task<void> tick();
  // Re-arms the 200 ms timer whose expiry calls tick.
  void requestPass();
  void stop();
  void dispose();
  // A pass, then a boost of every running task (global acceleration started or ended).
  QCoro::Task<void> onAccelerationChanged();

  const DownloadSchedulerState &state() const { return state_; }
  bool isPassRunning() const { return running_; }

  // Whether global acceleration runs at a time; the acceleration service sets it once it exists.
  void setAccelerationActive(std::function<bool(Instant)> active) { accelerationActive_ = std::move(active); }
  // Engine task ids that must never be limited (live stream-while-downloading sessions).
  void setProtectedTorrentSource(std::function<QSet<QString>()> source) {
    limits_.setProtectedTorrentSource(std::move(source));
  }
  void restoreDefaultProtectedTorrentSource() { limits_.restoreDefaultProtectedTorrentSource(); }
  // Forgets the cached limit and missing mark of a torrent the task service re-added or removed.
  void invalidateLimitCache(const QString &engineTaskId) { limits_.invalidate(engineTaskId); }

  // ---- what the user asks of the queue (download_scheduler_operations.cpp); each runs one pass so
  // the effect shows at once.
  QCoro::Task<Result<void>> pauseTask(QString taskId);
  // First in the queue: the task goes back to waiting and is started within the concurrency.
  QCoro::Task<Result<void>> startTaskNow(QString taskId);
  QCoro::Task<Result<Task>> redownloadTask(QString taskId);
  // step −1 moves up, +1 down, only past a task of the same pin state and effective priority.
  QCoro::Task<Result<void>> moveInQueue(QString taskId, int step);
  QCoro::Task<Result<void>> setPinned(QString taskId, bool pinned);

 signals:
  void stateChanged(const ovra::DownloadSchedulerState &state);
  void passFinished();

 private:
  QCoro::Task<void> runPass();
  QCoro::Task<void> schedule();
  QCoro::Task<std::vector<Task>> loadActiveTasks();
  QCoro::Task<int> effectiveConcurrency(const UserSettings &settings);
  QCoro::Task<int> suspendForConcurrency(std::vector<Task> tasks, int concurrency);
  std::optional<DownloadPauseReason> holdReason(const UserSettings &settings) const;
  QCoro::Task<void> holdForDeviceState(std::vector<Task> tasks, UserSettings settings, Instant now, int concurrency,
                                       DownloadPauseReason reason);
  QCoro::Task<std::vector<Task>> requeueFailedTasks(std::vector<Task> tasks, UserSettings settings, QDateTime nowTime);
  // Starts candidates in order while slots are free; a start that fails counts an attempt, and the last
  // allowed one fails the task. Gives the ids started and failed.
  struct StartOutcome {
    QSet<QString> started;
    QSet<QString> failed;
  };
  QCoro::Task<StartOutcome> startCandidates(std::vector<Task> candidates, int freeSlots, UserSettings settings);
  // Queue order: user-started first, then pinned, priority, rank and age.
  void sortByQueueOrder(std::vector<Task> &tasks, const QDateTime &now) const;
  QCoro::Task<void> boostTransfers();
  QCoro::Task<void> handlePassFailure(std::exception_ptr error);
  void clearFailures();
  void publishState(DownloadSchedulerState next);
  QCoro::Task<void> moveInQueueBody(QString taskId, int step);
  void publishRunState(QStringList running, QStringList queued, int concurrency,
                       std::optional<DownloadPauseReason> reason);

  std::shared_ptr<TaskRepository> tasks_;
  std::shared_ptr<TaskService> service_;
  std::shared_ptr<SettingsService> settings_;
  std::shared_ptr<MembershipService> membership_;
  std::shared_ptr<DeviceStateService> deviceState_;
  std::function<bool(Instant)> accelerationActive_;
  const Clock *clock_;
  TimerSource *timers_;

  DownloadSchedulerState state_;
  bool started_ = false;
  bool running_ = false;
  bool passRequested_ = false;
  int failures_ = 0;
  std::optional<QString> lastErrorCode_;

  QHash<QString, int> attempts_;
  QSet<QString> userStarted_;

  std::shared_ptr<QPromise<void>> passDone_;
  std::unique_ptr<Timer> periodic_;
  std::unique_ptr<Timer> debounce_;
  QObject *taskWatch_ = nullptr;
  QMetaObject::Connection settingsConnection_;
  QMetaObject::Connection deviceConnection_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  DownloadStallWatch stalls_;
  DownloadTransferLimits limits_;
  AppLogger logger_{QStringLiteral("download.scheduler")};
};

}  // namespace ovra
