// Each task of a torrent follows its own file entry of the event's snapshot, combined with the task's
// current status and what is on disk.

#include "app/downloads/domain/service/task_event_rules.h"

#include "app/core/analytics/error_reporter.h"

#include <algorithm>

namespace ovra {

namespace {

constexpr qint64 kReassertIntervalMs = 2000;
constexpr int kReassertLimit = 10;
constexpr qint64 kRecheckIntervalMs = 60000;
// Reads and judgements of one event's rows when other operations keep writing them meanwhile.
constexpr int kJudgePasses = 3;

qint64 msSince(Instant then, Instant now) { return (now.micros - then.micros) / 1000; }

}  // namespace

QCoro::Task<void> TaskEventRules::applyEngineEvent(TorrentEngineEvent event) {
  if (!event.snapshot || event.snapshot->taskId.isEmpty()) co_return;
  const TorrentTaskSnapshot snapshot = *event.snapshot;
  const QString type = torrentEngineEventTypeText(event.type);
  try {
    const Result<std::vector<Task>> listed = co_await c_.tasks->listByEngineTaskId(snapshot.taskId);
    if (listed.isFailure()) listed.error()->raise();
    std::vector<Task> tasks = listed.value();
    const QSet<QString> returned = co_await reassertSelection(snapshot, tasks);
    for (Task &task : tasks) {
      if (returned.contains(task.id)) task.status = TaskStatus::waiting;
    }

    auto fileStatuses = std::make_shared<QHash<QString, QStringList>>();
    // A row written by another operation between the read and the write (paused, started, completed) is
    // read and judged again: this event may be the torrent's last, and a row left to a later one would
    // keep a status the engine no longer reports.
    for (int pass = 0; pass < kJudgePasses && !tasks.empty(); ++pass) {
      const QSet<QString> changed = co_await judgeRows(snapshot, tasks, fileStatuses);
      if (changed.isEmpty()) break;
      const Result<std::vector<Task>> reread = co_await c_.tasks->listByEngineTaskId(snapshot.taskId);
      if (reread.isFailure()) break;
      tasks.clear();
      for (const Task &task : reread.value()) {
        if (changed.contains(task.id)) tasks.push_back(task);
      }
    }
    for (auto it = fileStatuses->cbegin(); it != fileStatuses->cend(); ++it) {
      const QStringList ids = it.value();
      const QString status = it.key();
      try {
        co_await c_.resources->setFilesDownloadStatus(ids, status);
      } catch (...) {
        c_.logger.warning(QStringLiteral("set file download status failed"),
                          {{"status", status}, {"count", ids.size()}}, std::current_exception());
      }
    }
  } catch (...) {
    c_.logger.warning(QStringLiteral("apply engine event failed"), {{"type", type}}, std::current_exception());
  }
}

QCoro::Task<QSet<QString>> TaskEventRules::judgeRows(TorrentTaskSnapshot snapshot, std::vector<Task> tasks,
                                                     std::shared_ptr<QHash<QString, QStringList>> fileStatuses) {
  // The local-file records matter only for files the engine calls complete; the common progress
  // event reads none, the rest are read at once.
  QStringList completedFiles;
  for (const Task &task : tasks) {
    const TorrentFileProgress *entry = task.fileIndex ? snapshot.fileEntry(*task.fileIndex) : nullptr;
    if (entry && entry->size > 0 && entry->completed) completedFiles << task.resourceFileId;
  }
  QHash<QString, LocalFile> records;
  if (!completedFiles.isEmpty()) {
    const Result<QHash<QString, LocalFile>> found = co_await c_.localFiles->findByResourceFiles(completedFiles);
    records = found.valueOrNull().value_or(QHash<QString, LocalFile>());
  }

  std::vector<FileDecision> decisions;
  std::vector<TaskProgressWrite> writes;
  for (const Task &task : tasks) {
    if (!task.fileIndex) continue;
    const TorrentFileProgress *entry = snapshot.fileEntry(*task.fileIndex);
    if (!entry || entry->size <= 0) continue;
    const auto record = records.constFind(task.resourceFileId);
    FileDecision decision =
        decideFile(*entry, snapshot, task, record == records.cend() ? std::nullopt : std::optional<LocalFile>(*record));
    if (decision.write) {
      TaskChanges changes;
      changes.progress = decision.write->progress;
      changes.downloadedBytes = decision.write->bytes;
      changes.totalBytes = entry->size;
      changes.speed = decision.write->speed;
      changes.uploadSpeed = decision.write->upload;
      changes.etaSeconds = decision.write->eta;
      changes.errorCode = decision.errorCode;
      changes.clearErrorCode = !decision.errorCode.has_value();
      changes.updatedAt = c_.clock->nowUtc();
      Task next = task.copyWith(decision.status, changes);
      next.etaSeconds = decision.write->eta;  // none clears it
      writes.push_back(TaskProgressWrite{next, task.status});
    }
    decisions.push_back(std::move(decision));
  }

  // One event's rows go in one transaction.
  QSet<QString> written;
  if (!writes.empty()) {
    const Result<QSet<QString>> saved = co_await c_.tasks->saveProgress(writes);
    if (saved.isFailure()) saved.error()->raise();
    written = saved.value();
  }

  QSet<QString> changed;
  for (FileDecision &decision : decisions) {
    if (decision.write) {
      // A row changed since it was read has no effects of this judgement: it is judged again.
      if (!written.contains(decision.current.id)) {
        changed.insert(decision.current.id);
        continue;
      }
      c_.history.lastWritten.insert(decision.current.id, *decision.write);
    }
    co_await applyFileEffects(std::move(decision), fileStatuses);
  }
  co_return changed;
}

QCoro::Task<QSet<QString>> TaskEventRules::reassertSelection(TorrentTaskSnapshot snapshot, std::vector<Task> tasks) {
  QSet<QString> returned;
  for (const Task &task : tasks) {
    const TorrentFileProgress *entry = task.fileIndex ? snapshot.fileEntry(*task.fileIndex) : nullptr;
    if (task.status != TaskStatus::downloading || !entry || entry->selected) {
      c_.history.reassertAttempts.remove(task.id);
      continue;
    }
    const Instant now = c_.clock->now();
    const auto last = c_.history.lastReassert.constFind(task.id);
    if (last != c_.history.lastReassert.cend() && msSince(*last, now) < kReassertIntervalMs) continue;
    c_.history.lastReassert.insert(task.id, now);
    const int attempts = c_.history.reassertAttempts.value(task.id, 0) + 1;
    if (attempts > kReassertLimit) {
      c_.logger.warning(QStringLiteral("file selection still missing in kernel, return to queue"),
                        {{"taskId", task.id}, {"attempts", attempts}});
      c_.history.reassertAttempts.remove(task.id);
      co_await c_.tasks->updateStatus(task.id, TaskStatus::waiting);
      returned.insert(task.id);
    } else {
      c_.history.reassertAttempts.insert(task.id, attempts);
      c_.logger.info(QStringLiteral("file selection re-asserted"), {{"taskId", task.id}, {"attempt", attempts}});
      co_await control_.restoreFileSelection(task);
    }
  }
  co_return returned;
}

qint64 TaskEventRules::fileSpeed(const Task &task, const TorrentFileProgress &file, TaskStatus status) {
  const QString key = task.engineTaskId.value_or(QString()) + QLatin1Char('#') + QString::number(file.fileIndex);
  if (status != TaskStatus::downloading || !file.selected || file.completed) {
    c_.history.speeds.drop(key);
    return 0;
  }
  if (!task.engineTaskId) return 0;
  return c_.history.speeds.sample(key, file.downloadedBytes, c_.clock->now());
}

TaskEventRules::FileDecision TaskEventRules::decideFile(const TorrentFileProgress &file,
                                                        const TorrentTaskSnapshot &snapshot, const Task &current,
                                                        const std::optional<LocalFile> &record) {
  FileDecision d;
  d.current = current;
  d.file = file;

  // What the disk says of a file the engine calls complete.
  std::optional<qint64> size;
  if (file.completed && !file.localPath.isEmpty()) size = StorageService::fileSize(file.localPath);
  const bool diskMatches = size && *size == file.size;
  const bool diskContradicts = !file.localPath.isEmpty() && !diskMatches;
  d.recordExists = file.completed && record && record->exists;
  d.missingOnDevice = file.completed && !file.localPath.isEmpty() && !size && d.recordExists;

  const TaskStatus c = current.status;
  TaskStatus s = c;
  if (d.missingOnDevice) {
    s = TaskStatus::failed;
  } else if (diskMatches) {
    s = TaskStatus::completed;
  } else if (c == TaskStatus::completed && (!diskContradicts || snapshot.status == TaskStatus::verifying)) {
    // A check of the data counts the file from nothing: only its outcome may take a completed file back.
    s = TaskStatus::completed;
  } else if (c == TaskStatus::failed || snapshot.status == TaskStatus::failed) {
    s = TaskStatus::failed;
  } else if (c == TaskStatus::paused) {
    s = TaskStatus::paused;
  } else if (c == TaskStatus::waiting) {
    s = TaskStatus::waiting;
  } else if (snapshot.status == TaskStatus::queued && file.downloadedBytes < 1) {
    s = TaskStatus::queued;
  } else if (file.downloadedBytes > 0 || snapshot.status == TaskStatus::downloading) {
    s = TaskStatus::downloading;
  }
  d.status = s;

  // The engine calls the file complete but the disk disagrees: ask for a recheck, write nothing.
  if (file.completed && file.selected && !diskMatches && !d.missingOnDevice) {
    d.recheckReason = size ? QStringLiteral("size-mismatch") : QStringLiteral("missing");
    return d;
  }

  if (d.missingOnDevice) {
    d.errorCode = QStringLiteral("TASK_LOCAL_FILE_MISSING");
  } else if (s != TaskStatus::completed) {
    d.errorCode = snapshot.errorCode;
    if (!d.errorCode && c == TaskStatus::failed) d.errorCode = current.errorCode;
  }
  // While the engine checks the data on disk, and for a moment after, it counts the file's bytes from
  // nothing; the row keeps what it had meanwhile, so a restart never shows a download falling back.
  qint64 bytes = file.downloadedBytes;
  const bool uncounted = snapshot.status == TaskStatus::verifying || file.downloadedBytes == 0;
  if (uncounted && s != TaskStatus::completed && current.totalBytes == file.size && bytes < current.downloadedBytes) {
    bytes = current.downloadedBytes;
  }
  // A file that stays completed has all its bytes, also while the engine counts them again (a recheck,
  // a re-add) or no longer follows it (deselected after completion).
  if (s == TaskStatus::completed) bytes = std::max(bytes, file.size);
  bytes = boundedDownloadedBytes(bytes, file.size);
  double p = 0;
  if (file.size < 1) {
    p = file.completed ? 1.0 : 0.0;
  } else {
    p = std::clamp(double(bytes) / double(file.size), 0.0, 1.0);
  }
  const qint64 v = fileSpeed(current, file, s);
  // The torrent's upload speed and time left belong to its downloading files only: on a finished, paused
  // or waiting row they would change with every event and rewrite the row each second for nothing.
  const qint64 u = s == TaskStatus::downloading ? snapshot.uploadSpeed : 0;
  const std::optional<qint64> eta = s == TaskStatus::downloading ? snapshot.etaSeconds : std::nullopt;
  const TaskEngineHistory::WrittenProgress written{s, d.errorCode, p, bytes, v, u, eta};
  const auto last = c_.history.lastWritten.constFind(current.id);
  // Skipped only while the row still holds the status last written: another operation may have written it
  // since, and an unchanged event must then put it right.
  if (last == c_.history.lastWritten.cend() || !(*last == written) || c != s) d.write = written;
  return d;
}

QCoro::Task<void> TaskEventRules::applyFileEffects(FileDecision decision,
                                                   std::shared_ptr<QHash<QString, QStringList>> fileStatuses) {
  const Task &task = decision.current;
  const TorrentFileProgress &file = decision.file;
  const TaskStatus c = task.status;
  const TaskStatus s = decision.status;
  if (decision.recheckReason) {
    if (decision.recordExists) {
      co_await c_.localFiles->setExists(task.resourceFileId, false);
      co_await c_.setFileStatus(task.resourceFileId, QStringLiteral("notDownloaded"));
    }
    co_await requestRecheck(task, *decision.recheckReason);
    co_return;
  }
  if (decision.missingOnDevice) {
    if (decision.recordExists) co_await c_.localFiles->setExists(task.resourceFileId, false);
    if (task.errorCode != QStringLiteral("TASK_LOCAL_FILE_MISSING")) {
      (*fileStatuses)[QStringLiteral("notDownloaded")] << task.resourceFileId;
      c_.logger.warning(QStringLiteral("completed file missing on device"), {{"resourceFileId", task.resourceFileId}});
    }
  } else if (file.completed && s == TaskStatus::completed) {
    // A completed file the engine no longer follows (deselected) has no path to offer; its record stays.
    if (c != TaskStatus::completed || !file.localPath.isEmpty()) co_await registerLocalFile(task, file);
    if (c != TaskStatus::completed) {
      // Also when the file was registered before (completed once, then resumed): its state says so again.
      (*fileStatuses)[QStringLiteral("completed")] << task.resourceFileId;
      if (c_.track) {
        c_.track(QStringLiteral("task_complete"),
                 JsonMap{{"bytes", file.size}, {"protocol", transferProtocolText(task.protocol)}});
      }
      reportCompletion(task, file.size);
    }
  } else if (s != c) {
    if (s == TaskStatus::failed) {
      const QString code = decision.errorCode.value_or(QStringLiteral("unknown"));
      if (c_.track) {
        c_.track(QStringLiteral("task_fail"),
                 JsonMap{{"error_code", code}, {"protocol", transferProtocolText(task.protocol)}});
      }
      ErrorReporter::reportDownloadError(nullptr, QStringLiteral("runtime"), code);
    }
    (*fileStatuses)[fileDownloadStatusForTask(s)] << task.resourceFileId;
  }
}

void TaskEventRules::reportCompletion(const Task &task, qint64 bytes) {
  if (!c_.downloadReport) return;
  try {
    c_.downloadReport(task, bytes);
  } catch (...) {
    c_.logger.debug(QStringLiteral("download report hook failed"), {{"taskId", task.id}}, std::current_exception());
  }
}

QCoro::Task<void> TaskEventRules::requestRecheck(Task task, QString reason) {
  if (!task.isSubmitted()) co_return;
  const QString engineId = *task.engineTaskId;
  const Instant now = c_.clock->now();
  const auto last = c_.history.lastRecheck.constFind(engineId);
  if (last != c_.history.lastRecheck.cend() && msSince(*last, now) < kRecheckIntervalMs) co_return;
  c_.history.lastRecheck.insert(engineId, now);
  try {
    co_await c_.engine->recheckTask(engineId);
    c_.logger.warning(QStringLiteral("kernel completion contradicts disk, recheck requested"),
                      {{"taskId", task.id}, {"resourceFileId", task.resourceFileId}, {"reason", reason}});
  } catch (const AppError &error) {
    c_.logger.info(QStringLiteral("recheck request skipped"),
                   {{"taskId", task.id}, {"reason", reason}, {"detail", error.wireCode()}}, error);
  }
}

QCoro::Task<void> TaskEventRules::registerLocalFile(Task task, TorrentFileProgress file) {
  if (file.localPath.isEmpty()) {
    c_.logger.warning(QStringLiteral("completed file without local path"), {{"resourceFileId", task.resourceFileId}});
    co_return;
  }
  std::optional<QString> user = co_await c_.tasks->currentUserId();
  if (!user || user->isEmpty()) user = task.userId;
  if (!user || user->isEmpty()) {
    c_.logger.warning(QStringLiteral("local file skipped: no user id"));
    co_return;
  }
  const Result<std::optional<LocalFile>> existing = co_await c_.localFiles->findByResourceFile(task.resourceFileId);
  const std::optional<LocalFile> record = existing.valueOrNull().value_or(std::optional<LocalFile>());
  if (record && record->exists && record->localUri == file.localPath && record->size == file.size) co_return;
  const LocalFile registered{task.resourceFileId, *user, file.localPath, file.size, true, c_.clock->nowUtc()};
  co_await c_.localFiles->upsert(registered);
  co_await c_.setFileStatus(task.resourceFileId, QStringLiteral("completed"));
  c_.logger.info(QStringLiteral("local file registered"),
                 {{"resourceFileId", task.resourceFileId}, {"size", file.size}});
}

}  // namespace ovra
