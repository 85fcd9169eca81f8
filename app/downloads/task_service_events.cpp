// The engine's events applied to the task rows: each task of the torrent follows its own file entry of
// the snapshot, combined with the task's current status and what is on disk.

#include "app/core/analytics/error_reporter.h"
#include "app/downloads/task_service.h"

namespace ovra {

namespace {

// The least time between two attempts to restore the selection of one task.
constexpr qint64 kReassertIntervalMs = 2000;
// Ten attempts are made; the eleventh due event gives up instead. At two seconds apart that is at
// least 20 seconds after the first attempt.
constexpr int kReassertLimit = 10;
// The least time between two recheck requests for one engine task.
constexpr qint64 kRecheckIntervalMs = 60000;

// Microseconds to whole milliseconds, rounded toward zero: 1,999,900 microseconds give 1999, which
// is still inside a 2000 ms interval.
qint64 msSince(Instant then, Instant now) { return (now.micros - then.micros) / 1000; }

}  // namespace

// Reads the torrent's rows, repairs lost file selections, then applies to each row the snapshot
// entry with its file index. Events without a snapshot or task id are ignored. Failures end in the
// log and do not reach the caller.
QCoro::Task<void> TaskService::applyEngineEvent(TorrentEngineEvent event) {
  if (!event.snapshot || event.snapshot->taskId.isEmpty()) co_return;
  const TorrentTaskSnapshot snapshot = *event.snapshot;
  const QString type = torrentEngineEventTypeText(event.type);
  try {
    const Result<std::vector<Task>> listed = co_await tasks_->listByEngineTaskId(snapshot.taskId);
    if (listed.isFailure()) listed.error()->raise();
    std::vector<Task> tasks = listed.value();
    const QSet<QString> returned = co_await reassertSelection(snapshot, tasks);
    for (Task& task : tasks) {
      // The list was read before these rows went back to the queue. applyFileSnapshot falls back
      // to this copy when its own read fails, so the copy must not still say downloading.
      if (returned.contains(task.id)) task.status = TaskStatus::waiting;
    }
    for (const Task& task : tasks) {
      if (!task.fileIndex) continue;
      const TorrentFileProgress* entry = snapshot.fileEntry(*task.fileIndex);
      // An entry without a size yet can give neither progress nor a comparison with the disk, so
      // the row is left alone.
      if (!entry || entry->size <= 0) continue;
      co_await applyFileSnapshot(*entry, snapshot, task);
    }
  } catch (...) {
    // One failing task also ends the loop for the rows after it; writes already made for earlier
    // rows stay.
    logger_.warning(QStringLiteral("apply engine event failed"), {{"type", type}}, std::current_exception());
  }
}

// Handles rows that are downloading while the engine has their file unselected. It asks for the
// selection again a limited number of times, then puts the row back to waiting, and returns the
// ids it put back.
QCoro::Task<QSet<QString>> TaskService::reassertSelection(TorrentTaskSnapshot snapshot, std::vector<Task> tasks) {
  QSet<QString> returned;
  for (const Task& task : tasks) {
    const TorrentFileProgress* entry = task.fileIndex ? snapshot.fileEntry(*task.fileIndex) : nullptr;
    if (task.status != TaskStatus::downloading || !entry || entry->selected) {
      // The attempts count an unbroken run of missing selections, so one event with the file
      // selected, or a row that is no longer downloading, starts the count afresh.
      reassertAttempts_.remove(task.id);
      continue;
    }
    const Instant now = clock_->now();
    const auto last = lastReassert_.constFind(task.id);
    // Events within the interval are skipped without counting as attempts, so a burst of events
    // cannot use up the limit.
    if (last != lastReassert_.cend() && msSince(*last, now) < kReassertIntervalMs) continue;
    lastReassert_.insert(task.id, now);
    const int attempts = reassertAttempts_.value(task.id, 0) + 1;
    if (attempts > kReassertLimit) {
      logger_.warning(QStringLiteral("file selection still missing in kernel, return to queue"),
                      {{"taskId", task.id}, {"attempts", attempts}});
      reassertAttempts_.remove(task.id);
      co_await tasks_->updateStatus(task.id, TaskStatus::waiting);
      returned.insert(task.id);
    } else {
      reassertAttempts_.insert(task.id, attempts);
      logger_.info(QStringLiteral("file selection re-asserted"), {{"taskId", task.id}, {"attempt", attempts}});
      co_await restoreFileSelection(task);
    }
  }
  co_return returned;
}

qint64 TaskService::fileSpeed(const Task& task, const TorrentFileProgress& file, TaskStatus status) {
  // One key for each file of a torrent, such as "abc#3" for engine task abc and file index 3.
  const QString key = task.engineTaskId.value_or(QString()) + QLatin1Char('#') + QString::number(file.fileIndex);
  if (status != TaskStatus::downloading || !file.selected || file.completed) {
    // Dropping the samples keeps a file that resumes later from being measured against bytes and
    // times from before the break.
    speeds_.drop(key);
    return 0;
  }
  if (!task.engineTaskId) return 0;
  return speeds_.sample(key, file.downloadedBytes, clock_->now());
}

// Works in three stages: decide the new status from the row, the engine and the disk; save the row
// if the outcome differs from the last one written; then bring the file's record, its shown state
// and the reports in line. A completion the disk does not confirm leaves before the save.
QCoro::Task<void> TaskService::applyFileSnapshot(TorrentFileProgress file, TorrentTaskSnapshot snapshot, Task task) {
  // What the disk says of a file the engine calls complete.
  std::optional<qint64> size;
  if (file.completed && !file.localPath.isEmpty()) size = StorageService::fileSize(file.localPath);
  const bool diskMatches = size && *size == file.size;
  // The size is read only for a completed file, so an unfinished file with a local path also
  // counts as contradicting. A completed row whose file the engine no longer calls complete can
  // thus go back to downloading.
  const bool diskContradicts = !file.localPath.isEmpty() && !diskMatches;

  const Result<std::optional<LocalFile>> recordRead = co_await localFiles_->findByResourceFile(task.resourceFileId);
  // A failed read is treated like having no record.
  const std::optional<LocalFile> record = recordRead.valueOrNull().value_or(std::optional<LocalFile>());
  const bool recordExists = record && record->exists;
  // Missing means the file was once registered as present and is now gone. Without such a record
  // the same empty disk leads to a recheck instead.
  const bool missingOnDevice = file.completed && !file.localPath.isEmpty() && !size && recordExists;

  // The row may have changed during the awaits above, for example by a pause, so the decision uses
  // a fresh read and falls back to the passed row only when that gives nothing.
  const Result<std::optional<Task>> fresh = co_await tasks_->findById(task.id);
  const Task current = fresh.valueOrNull().value_or(std::optional<Task>()).value_or(task);
  const TaskStatus c = current.status;

  // The first matching rule wins, and with no match the row keeps its status. The disk comes
  // first: a file of the right size completes even a paused or failed row.
  TaskStatus s = c;
  if (missingOnDevice) {
    s = TaskStatus::failed;
  } else if (diskMatches) {
    s = TaskStatus::completed;
  } else if (c == TaskStatus::completed && !diskContradicts) {
    s = TaskStatus::completed;
  } else if (c == TaskStatus::failed || snapshot.status == TaskStatus::failed) {
    s = TaskStatus::failed;
  } else if (c == TaskStatus::paused) {
    // Tested before the engine's progress, so a late event with new bytes cannot restart a paused
    // row.
    s = TaskStatus::paused;
  } else if (c == TaskStatus::waiting) {
    // A waiting row is likewise not started by engine progress, which keeps a row that
    // reassertSelection returned to the queue there.
    s = TaskStatus::waiting;
  } else if (snapshot.status == TaskStatus::queued && file.downloadedBytes < 1) {
    // Queued holds only at zero bytes; from the first byte on, the next rule makes it downloading.
    s = TaskStatus::queued;
  } else if (file.downloadedBytes > 0 || snapshot.status == TaskStatus::downloading) {
    s = TaskStatus::downloading;
  }

  // The engine calls the file complete but the disk disagrees: ask for a recheck, write nothing.
  if (file.completed && file.selected && !diskMatches && !missingOnDevice) {
    if (recordExists) {
      // The record and the shown state are corrected first, so neither claims a usable file while
      // the recheck is pending.
      co_await localFiles_->setExists(task.resourceFileId, false);
      co_await setFileStatus(task.resourceFileId, QStringLiteral("notDownloaded"));
    }
    const QString reason = size ? QStringLiteral("size-mismatch") : QStringLiteral("missing");
    co_await requestRecheck(task, reason);
    co_return;
  }

  std::optional<QString> e;
  if (missingOnDevice) {
    e = QStringLiteral("TASK_LOCAL_FILE_MISSING");
  } else if (s != TaskStatus::completed) {
    e = snapshot.errorCode;
    // A failed row keeps its earlier code when the snapshot brings none, so the cause survives
    // later events.
    if (!e && c == TaskStatus::failed) e = current.errorCode;
  }
  double p = 0;
  if (file.size < 1) {
    p = file.completed ? 1.0 : 0.0;
  } else {
    // 250 of 1000 bytes give 0.25; a byte count above the size is held at 1.0.
    p = std::clamp(double(file.downloadedBytes) / double(file.size), 0.0, 1.0);
  }
  const qint64 v = fileSpeed(task, file, s);
  // This is the torrent's whole upload speed, so its downloading rows each show the same figure
  // and must not be summed.
  const qint64 u = s == TaskStatus::downloading ? snapshot.uploadSpeed : 0;
  const WrittenProgress written{s, e, p, file.downloadedBytes, v, u, snapshot.etaSeconds};
  const auto last = lastWritten_.constFind(task.id);
  // Engine events often repeat the same values. Skipping the save then avoids a write that would
  // re-run the watches on the tasks table.
  if (last == lastWritten_.cend() || !(*last == written)) {
    lastWritten_.insert(task.id, written);
    TaskChanges changes;
    changes.progress = p;
    changes.downloadedBytes = file.downloadedBytes;
    changes.totalBytes = file.size;
    changes.speed = v;
    changes.uploadSpeed = u;
    changes.etaSeconds = snapshot.etaSeconds;
    changes.errorCode = e;
    changes.clearErrorCode = !e.has_value();
    changes.updatedAt = clock_->nowUtc();
    // Built on the fresh row, so columns not among the changes carry its values and not those of
    // the older list.
    const Task next = current.copyWith(s, changes);
    co_await tasks_->save(next);
  }

  if (missingOnDevice) {
    if (recordExists) co_await localFiles_->setExists(task.resourceFileId, false);
    // Once the stored row carries this code, later events skip the status write and the warning.
    if (task.errorCode != QStringLiteral("TASK_LOCAL_FILE_MISSING")) {
      co_await setFileStatus(task.resourceFileId, QStringLiteral("notDownloaded"));
      logger_.warning(QStringLiteral("completed file missing on device"), {{"resourceFileId", task.resourceFileId}});
    }
  } else if (file.completed && s == TaskStatus::completed) {
    // Reached on each event of a completed file; registerLocalFile returns early when the record
    // already matches.
    co_await registerLocalFile(task, file);
    // Only the step into completed is reported, so repeated events do not count a download twice.
    if (c != TaskStatus::completed) {
      if (track_) {
        track_(QStringLiteral("task_complete"),
               JsonMap{{"bytes", file.size}, {"protocol", transferProtocolText(task.protocol)}});
      }
      reportCompletion(current, file.size);
    }
  } else if (s != c) {
    if (s == TaskStatus::failed) {
      const QString code = e.value_or(QStringLiteral("unknown"));
      if (track_) {
        track_(QStringLiteral("task_fail"), JsonMap{{"error_code", code}, {"protocol", transferProtocolText(task.protocol)}});
      }
      ErrorReporter::reportDownloadError(nullptr, QStringLiteral("runtime"), code);
    }
    // The file's shown state follows only a change of task status, not each progress event.
    const QString fileStatus = fileDownloadStatusForTask(s);
    co_await setFileStatus(task.resourceFileId, fileStatus);
  }
}

// A throwing hook is logged and swallowed here; otherwise it would reach applyEngineEvent and end
// the work on the torrent's other rows.
void TaskService::reportCompletion(const Task& task, qint64 bytes) {
  if (!downloadReport_) return;
  try {
    downloadReport_(task, bytes);
  } catch (...) {
    logger_.debug(QStringLiteral("download report hook failed"), {{"taskId", task.id}}, std::current_exception());
  }
}

QCoro::Task<void> TaskService::requestRecheck(Task task, QString reason) {
  if (!task.isSubmitted()) co_return;
  const QString engineId = *task.engineTaskId;
  const Instant now = clock_->now();
  const auto last = lastRecheck_.constFind(engineId);
  // The limit belongs to the engine task, so several files of one torrent that disagree with the
  // disk share one request in 60 seconds.
  if (last != lastRecheck_.cend() && msSince(*last, now) < kRecheckIntervalMs) co_return;
  // Noted before the call, so a request that fails also uses up the interval.
  lastRecheck_.insert(engineId, now);
  try {
    co_await engine_->recheckTask(engineId);
    logger_.warning(QStringLiteral("kernel completion contradicts disk, recheck requested"),
                    {{"taskId", task.id}, {"resourceFileId", task.resourceFileId}, {"reason", reason}});
  } catch (const AppError& error) {
    // An AppError counts as a skipped request; other exceptions go on to applyEngineEvent.
    logger_.info(QStringLiteral("recheck request skipped"),
                 {{"taskId", task.id}, {"reason", reason}, {"detail", error.wireCode()}}, error);
  }
}

QCoro::Task<void> TaskService::registerLocalFile(Task task, TorrentFileProgress file) {
  if (file.localPath.isEmpty()) {
    logger_.warning(QStringLiteral("completed file without local path"), {{"resourceFileId", task.resourceFileId}});
    co_return;
  }
  std::optional<QString> user = co_await tasks_->currentUserId();
  // The signed-in user comes first, then the owner stored on the task. With neither, no record is
  // written and the file's shown state stays as it was.
  if (!user || user->isEmpty()) user = task.userId;
  if (!user || user->isEmpty()) {
    logger_.warning(QStringLiteral("local file skipped: no user id"));
    co_return;
  }
  const Result<std::optional<LocalFile>> existing = co_await localFiles_->findByResourceFile(task.resourceFileId);
  const std::optional<LocalFile> record = existing.valueOrNull().value_or(std::optional<LocalFile>());
  // An identical record ends the call without a write or log line; a changed path or size goes on
  // and is registered anew.
  if (record && record->exists && record->localUri == file.localPath && record->size == file.size) co_return;
  const LocalFile registered{task.resourceFileId, *user, file.localPath, file.size, true, clock_->nowUtc()};
  co_await localFiles_->upsert(registered);
  co_await setFileStatus(task.resourceFileId, QStringLiteral("completed"));
  logger_.info(QStringLiteral("local file registered"), {{"resourceFileId", task.resourceFileId}, {"size", file.size}});
}

}  // namespace ovra
