/*
 * Keeps download tasks, their files and the open streaming sessions in memory, keyed by task id,
 * and answers the player from them. A test adds tasks with putTask; openSession turns one into a
 * session, and the streaming calls act only while that session is open and not complete. Changes
 * are announced through tasksChanged and sessionsChanged after the maps are updated, so a slot
 * reads the new state. The coroutines await nothing, so each has finished, signals included, by
 * the time its call returns.
 */
#include "support/player/fake_downloads_port.h"

#include <QFileInfo>

namespace ovra::testing {

namespace {

Result<PlayerStreamSession> refused(const QString &message) {
  return Failure(AppError::create(AppErrorCode::validationFailed, message));
}

}  // namespace

// Putting a known id again replaces its entry and file but keeps its first place in order_, so
// tasks() lists it once.
void FakeDownloadsPort::putTask(const PlayerTaskEntry &entry, const TaskFile &file) {
  if (!tasks_.contains(entry.taskId)) {
    order_.append(entry.taskId);
  }
  tasks_.insert(entry.taskId, entry);
  files_.insert(entry.taskId, file);
  emit tasksChanged();
}

// Changes the entry only: the file stays as putTask gave it, and an open session keeps its own
// copy of the old data. An unknown id is ignored without a signal.
void FakeDownloadsPort::updateTask(const PlayerTaskEntry &entry) {
  if (!tasks_.contains(entry.taskId)) {
    return;
  }
  tasks_.insert(entry.taskId, entry);
  emit tasksChanged();
}

void FakeDownloadsPort::setBufferAheadAnswer(std::function<std::optional<qint64>(qint64, qint64)> answer) {
  bufferAnswer_ = std::move(answer);
}

// A non-empty task id decides alone, and the other two ids are then not looked at. Without it both
// the resource and the file id are required. Every refusal is a validationFailed result, and no
// session is stored.
QCoro::Task<Result<PlayerStreamSession>> FakeDownloadsPort::openSession(std::optional<QString> resourceFileId,
                                                                        std::optional<QString> resourceId,
                                                                        std::optional<QString> taskId) {
  QString id;
  if (taskId && !taskId->isEmpty()) {
    if (!tasks_.contains(*taskId)) {
      co_return refused(QStringLiteral("任务不存在"));
    }
    id = *taskId;
  } else {
    if (!resourceId || resourceId->isEmpty() || !resourceFileId || resourceFileId->isEmpty()) {
      co_return refused(QStringLiteral("缺少资源或文件信息"));
    }
    // The search runs on after a match, so the task added last wins: if the first and third tasks
    // both fit, the third is opened. Deleted tasks are passed over.
    for (const QString &candidate : order_) {
      if (files_[candidate].resourceFileId == *resourceFileId && files_[candidate].resourceId == *resourceId &&
          tasks_[candidate].status != PlayerTaskStatus::deleted) {
        id = candidate;
      }
    }
    if (id.isEmpty()) {
      co_return refused(QStringLiteral("任务不存在"));
    }
  }
  const TaskFile &file = files_[id];
  // Only the text after the last dot counts, in any case: "Show.S01.MKV" gives "mkv".
  const QString extension = QFileInfo(file.fileName).suffix().toLower();
  if (extension != QLatin1String("mp4") && extension != QLatin1String("mkv") && extension != QLatin1String("mp3")) {
    co_return refused(QStringLiteral("暂不支持播放该格式"));
  }
  PlayerStreamSession session;
  session.taskId = id;
  session.resourceId = file.resourceId;
  session.resourceFileId = file.resourceFileId;
  session.engineTaskId = id;
  session.fileName = file.fileName;
  session.fileSizeBytes = file.sizeBytes;
  session.localPath = file.localPath;
  // Taken once, at opening. If the task completes later, the session stays incomplete until
  // markLocal is called or it is opened again.
  session.complete = tasks_[id].status == PlayerTaskStatus::completed;
  session.isVideo = file.isVideo;
  // One session per task: opening again replaces the earlier one, so a single release ends it.
  sessions_.insert(id, session);
  streamingLog_.info(QStringLiteral("streaming session opened"),
                     {{"taskId", id}, {"fileIndex", session.fileIndex}, {"live", session.isLive()}});
  emit sessionsChanged();
  co_return Result<PlayerStreamSession>(Success(session));
}

// Counts only releases that ended an open session, so a repeated release changes neither
// releaseCount nor the sessions.
void FakeDownloadsPort::releaseQuietly(const QString &taskId) {
  if (!sessions_.remove(taskId)) {
    return;
  }
  releases_[taskId] += 1;
  emit sessionsChanged();
}

// The answer is nullopt in every case; the log record appears only for an open session that is not
// complete.
QCoro::Task<std::optional<QString>> FakeDownloadsPort::localStreamUrl(QString taskId) {
  const auto found = sessions_.constFind(taskId);
  if (found == sessions_.constEnd() || found->complete) {
    co_return std::nullopt;
  }
  streamingLog_.info(QStringLiteral("local stream unavailable, playing from file path"));
  co_return std::nullopt;
}

void FakeDownloadsPort::requestPriorityAt(const QString &taskId, qint64 positionBytes) {
  const auto found = sessions_.find(taskId);
  if (found == sessions_.end() || found->complete) {
    return;
  }
  // Kept after the session is released, so a test can still read the last position then.
  priorities_[taskId] = positionBytes;
}

QCoro::Task<std::optional<qint64>> FakeDownloadsPort::bufferAhead(qint64 maxBytes, qint64 positionBytes,
                                                                  QString taskId) {
  const auto found = sessions_.constFind(taskId);
  if (found == sessions_.constEnd() || found->complete) {
    co_return std::nullopt;
  }
  if (!bufferAnswer_) {
    taskLog_.info(QStringLiteral("stream buffer ahead query skipped"));
    co_return std::nullopt;
  }
  // The scripted answer takes the position first, the reverse of this method's parameters. Both
  // are clamped: position -5 and maximum 0 arrive as 0 and 1.
  co_return bufferAnswer_(std::max<qint64>(positionBytes, 0), std::max<qint64>(maxBytes, 1));
}

// Completes the session but leaves the task's own status alone. A second call does nothing.
void FakeDownloadsPort::markLocal(const QString &taskId) {
  const auto found = sessions_.find(taskId);
  if (found == sessions_.end() || found->complete) {
    return;
  }
  found->complete = true;
  emit sessionsChanged();
  taskLog_.info(QStringLiteral("streaming release skipped"));
}

std::optional<PlayerStreamSession> FakeDownloadsPort::session(const QString &taskId) const {
  const auto found = sessions_.constFind(taskId);
  return found == sessions_.constEnd() ? std::nullopt : std::optional<PlayerStreamSession>(*found);
}

// Lists tasks in the order they were first put, deleted ones included.
std::vector<PlayerTaskEntry> FakeDownloadsPort::tasks() const {
  std::vector<PlayerTaskEntry> out;
  for (const QString &id : order_) {
    out.push_back(tasks_[id]);
  }
  return out;
}

QCoro::Task<Result<void>> FakeDownloadsPort::pauseTask(QString taskId) {
  const auto found = tasks_.find(taskId);
  const bool allowed = found != tasks_.end() &&
                       (found->status == PlayerTaskStatus::downloading || found->status == PlayerTaskStatus::queued ||
                        found->status == PlayerTaskStatus::waiting || found->status == PlayerTaskStatus::parsing);
  if (!allowed) {
    co_return Result<void>(
        Failure(AppError::create(AppErrorCode::validationFailed, QStringLiteral("当前状态不能暂停"))));
  }
  found->status = PlayerTaskStatus::paused;
  // A paused task has no speed to show, so the last figure is dropped.
  found->bytesPerSecond.reset();
  emit tasksChanged();
  co_return Result<void>(Success());
}

QCoro::Task<Result<void>> FakeDownloadsPort::resumeTask(QString taskId) {
  const auto found = tasks_.find(taskId);
  const bool allowed =
      found != tasks_.end() && (found->status == PlayerTaskStatus::paused || found->status == PlayerTaskStatus::failed);
  if (!allowed) {
    co_return Result<void>(
        Failure(AppError::create(AppErrorCode::validationFailed, QStringLiteral("当前状态不能继续"))));
  }
  found->status = PlayerTaskStatus::downloading;
  // The iterator is not used past this point, since a slot may change tasks_.
  emit tasksChanged();
  co_return Result<void>(Success());
}

}  // namespace ovra::testing
