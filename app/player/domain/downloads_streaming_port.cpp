/*
 * Adapts the streaming controller, task repository and download scheduler to the interface the
 * player uses. Session calls go to the controller and their results are converted to player types;
 * pause and resume go to the scheduler. The task list takes another path: a query watch started by
 * the constructor refills a cached list, announces the change, and tasks() converts that cache on
 * demand.
 */
#include "app/player/domain/downloads_streaming_port.h"

#include <QPointer>

namespace ovra {

DownloadsStreamingPort::DownloadsStreamingPort(std::shared_ptr<StreamingController> controller,
                                               std::shared_ptr<DownloadScheduler> scheduler,
                                               std::shared_ptr<TaskRepository> tasks, QObject *parent)
    : PlayerDownloadsPort(parent),
      controller_(std::move(controller)),
      scheduler_(std::move(scheduler)),
      tasks_(std::move(tasks)) {
  // Signal to signal: the controller's notice is passed on as the port's own, with no state kept
  // here.
  connect(controller_.get(), &StreamingController::sessionsChanged, this, &PlayerDownloadsPort::sessionsChanged);
  // Started without being awaited, so the constructor can return before the first task list is
  // there. It comes last because it reads tasks_.
  watchTasks();
}

// Subscribes once to the tasks in the listed statuses, then lets the watch drive every later
// refresh.
QCoro::Task<void> DownloadsStreamingPort::watchTasks() {
  // The port can be destroyed while the subscription is awaited. The guarded pointer detects that,
  // and the local copy of the repository pointer keeps the repository alive until the call
  // returns.
  QPointer<DownloadsStreamingPort> self(this);
  std::shared_ptr<TaskRepository> tasks = tasks_;
  const std::vector<TaskStatus> statuses = listedTaskStatuses();
  auto *watch = co_await tasks->watchByStatuses(statuses, this);
  if (!self || !watch) co_return;
  // Replaces the whole cached list before emitting, so a listener that calls tasks() from the
  // signal sees the new state.
  auto refresh = [self, watch] {
    if (!self) return;
    self->current_ = watch->current();
    emit self->tasksChanged();
  };
  connect(watch, &db::QueryWatch::changed, this, refresh);
  // The watch may have got its first value before the connection above existed; without this call
  // that value would stay unseen until the next change.
  if (watch->hasValue()) refresh();
}

PlayerStreamSession DownloadsStreamingPort::toPlayerSession(const StreamingSession &s) {
  PlayerStreamSession out;
  out.taskId = s.taskId;
  out.resourceId = s.resourceId;
  out.resourceFileId = s.resourceFileId;
  out.engineTaskId = s.engineTaskId;
  out.fileIndex = int(s.fileIndex);
  out.fileName = s.fileName;
  out.fileSizeBytes = s.fileSizeBytes;
  out.localPath = s.localPath;
  // The player asks whether the file is complete, the controller whether it is live: live = true
  // becomes complete = false.
  out.complete = !s.live;
  out.isVideo = s.isVideo;
  out.vault = s.vaulted;
  out.pieceLength = s.pieceLength;
  out.lastRequestedPosition = s.lastRequestedPositionBytes;
  out.priorityRequests = s.priorityRequestCount;
  return out;
}

PlayerTaskEntry DownloadsStreamingPort::toPlayerEntry(const Task &task) {
  PlayerTaskEntry out;
  out.taskId = task.id;
  // Adding or reordering a state in only one enum would still compile here and yield the wrong
  // status.
  out.status = PlayerTaskStatus(int(task.status));  // both enums list the same states in the same order
  out.progress = task.progress;
  out.downloadedBytes = task.downloadedBytes;
  out.totalBytes = task.totalBytes;
  // Speed is copied only for a running download; in any other status bytesPerSecond keeps its
  // default, so an old speed is not shown for a paused task.
  if (task.status == TaskStatus::downloading) out.bytesPerSecond = double(task.speed);
  return out;
}

QCoro::Task<Result<PlayerStreamSession>> DownloadsStreamingPort::openSession(std::optional<QString> resourceFileId,
                                                                             std::optional<QString> resourceId,
                                                                             std::optional<QString> taskId) {
  // The local copy keeps the controller alive across the wait even if this port is destroyed.
  // Nothing after the wait touches a member, as toPlayerSession is static.
  const std::shared_ptr<StreamingController> controller = controller_;
  // Absent ids are passed as empty strings, so the controller cannot tell a missing id from an
  // empty one.
  const Result<StreamingSession> opened = co_await controller->openSession(
      resourceFileId.value_or(QString()), resourceId.value_or(QString()), taskId.value_or(QString()));
  if (opened.isFailure()) co_return Failure(opened.error());
  co_return Success(toPlayerSession(opened.value()));
}

void DownloadsStreamingPort::releaseQuietly(const QString &taskId) { controller_->releaseQuietly(taskId); }

QCoro::Task<std::optional<QString>> DownloadsStreamingPort::localStreamUrl(QString taskId) {
  const std::shared_ptr<StreamingController> controller = controller_;
  std::optional<QString> url = co_await controller->localStreamUrl(taskId);
  co_return url;
}

void DownloadsStreamingPort::requestPriorityAt(const QString &taskId, qint64 positionBytes) {
  controller_->requestPriorityAt(taskId, positionBytes);
}

QCoro::Task<std::optional<qint64>> DownloadsStreamingPort::bufferAhead(qint64 maxBytes, qint64 positionBytes,
                                                                       QString taskId) {
  const std::shared_ptr<StreamingController> controller = controller_;
  std::optional<qint64> bytes = co_await controller->bufferAhead(maxBytes, positionBytes, taskId);
  co_return bytes;
}

void DownloadsStreamingPort::markLocal(const QString &taskId) { controller_->markLocal(taskId); }

// Looks the session up at the time of the call and converts a copy; an unknown task gives nullopt.
std::optional<PlayerStreamSession> DownloadsStreamingPort::session(const QString &taskId) const {
  const std::optional<StreamingSession> found = controller_->session(taskId);
  if (!found) return std::nullopt;
  return toPlayerSession(*found);
}

// Reads the cache only, without a query. It is empty until the watch delivers its first value.
std::vector<PlayerTaskEntry> DownloadsStreamingPort::tasks() const {
  std::vector<PlayerTaskEntry> out;
  out.reserve(current_.size());
  for (const Task &t : current_) out.push_back(toPlayerEntry(t));
  return out;
}

QCoro::Task<Result<void>> DownloadsStreamingPort::pauseTask(QString taskId) {
  const std::shared_ptr<DownloadScheduler> scheduler = scheduler_;
  Result<void> result = co_await scheduler->pauseTask(taskId);
  co_return result;
}

// Resuming goes through the scheduler's startTaskNow, not a counterpart of pauseTask.
QCoro::Task<Result<void>> DownloadsStreamingPort::resumeTask(QString taskId) {
  const std::shared_ptr<DownloadScheduler> scheduler = scheduler_;
  Result<void> result = co_await scheduler->startTaskNow(taskId);
  co_return result;
}

}  // namespace ovra
