/*
 * Keeps one playback session per task id, so that a file can be played while it is still
 * downloading. openSession runs openBody, which resolves the task, resource and file, creates or
 * starts the download when needed, works out a local path, stores the session and asks for
 * priority at byte 0. From then on the player's positions come in through requestPriorityAt, while
 * bufferAhead and localStreamUrl answer its questions, until markLocal ends the live phase or
 * releaseQuietly drops the session. The coroutines share the session map and its side tables with
 * the plain methods, so a session may change or vanish during any wait.
 */
#include "app/downloads/domain/streaming/streaming_controller.h"

#include "app/core/run_guarded.h"
#include "app/downloads/domain/service/task_service_context.h"
#include "app/downloads/domain/tasks/task_presentation.h"

#include <QPointer>

namespace ovra {

namespace streaming_controller_detail {

// Work that outlives its caller checks this after each wait: the controller may be gone.
void ensureAlive(const std::shared_ptr<bool> &alive) {
  // The exception unwinds the waiting coroutine before it touches another member. The flag itself
  // stays readable because the caller holds its own shared copy.
  if (!*alive) throw CancelledError(QStringLiteral("streaming controller disposed"));
}

// A host that does not stream answers so for every call; asking it again only repeats the answer.
bool engineDoesNotStream(const AppErrorPtr &error) { return error && error->code() == AppErrorCode::notImplemented; }

}  // namespace streaming_controller_detail

// clock_ reads c_.clock, not the parameter, which has been moved from by then. This relies on c_
// being declared before clock_ in the class, since members are initialised in declaration order.
StreamingController::StreamingController(Collaborators collaborators, QObject *parent)
    : QObject(parent), c_(std::move(collaborators)), clock_(c_.clock ? c_.clock : &Clock::system()) {
  // Registration lets the session map travel through queued signal connections, where Qt has to
  // copy the argument.
  qRegisterMetaType<ovra::StreamingSessions>();
}

// Coroutines still waiting hold the same shared bool, so they see the change after the object is
// gone.
StreamingController::~StreamingController() { *alive_ = false; }

// The source is called anew each time, so two calls may give different settings. A method that
// needs consistent values takes one copy, as requestPriority does. Without a source the struct's
// built-in defaults apply.
StreamingPolicy StreamingController::policy() const { return c_.policy ? c_.policy() : StreamingPolicy{}; }

bool StreamingController::isPlayableFile(const QString &fileName) { return isInAppPlayableName(fileName); }

// Hands out a copy, so a caller can keep it across a wait while the map changes underneath. An
// unknown task gives nullopt.
std::optional<StreamingSession> StreamingController::session(const QString &taskId) const {
  const auto found = sessions_.constFind(taskId);
  if (found == sessions_.cend()) return std::nullopt;
  return *found;
}

// Sessions that have turned to local playback no longer count. Two live sessions on files of the
// same torrent share one engine id, which the set holds once.
QSet<QString> StreamingController::protectedEngineTaskIds() const {
  QSet<QString> ids;
  for (const StreamingSession &s : sessions_) {
    if (s.live && !s.engineTaskId.isEmpty()) ids.insert(s.engineTaskId);
  }
  return ids;
}

// An empty field in the changes means "keep", so this cannot reset lastPriorityRequestAt to empty
// once it has a value.
StreamingSession StreamingController::copySession(const StreamingSession &session, const SessionChanges &changes) {
  StreamingSession copy = session;
  if (changes.live) copy.live = *changes.live;
  if (changes.lastRequestedPositionBytes) copy.lastRequestedPositionBytes = *changes.lastRequestedPositionBytes;
  if (changes.priorityRequestCount) copy.priorityRequestCount = *changes.priorityRequestCount;
  if (changes.lastPriorityRequestAt) copy.lastPriorityRequestAt = changes.lastPriorityRequestAt;
  return copy;
}

// Sends the whole map rather than a difference, so it must be called after the map has been
// updated. Once dispose has set closed_, nothing is emitted.
void StreamingController::publish() {
  if (closed_) return;
  emit sessionsChanged(sessions_);
}

// There are two ways in. With a task id, the task's own resource and file ids replace whatever the
// caller passed; without one, both ids must be given and an existing task is searched for. The
// result may still have no task, which openBody takes as the sign to create one.
QCoro::Task<StreamingController::Target> StreamingController::resolveTarget(QString resourceFileId, QString resourceId,
                                                                            QString taskId) {
  const std::shared_ptr<bool> alive = alive_;
  Target target;
  QString wantedFileId = resourceFileId;
  QString wantedResource = resourceId;
  if (!taskId.isEmpty()) {
    const Result<std::optional<Task>> found = co_await c_.tasks->findById(taskId);
    streaming_controller_detail::ensureAlive(alive);
    if (found.isFailure()) found.error()->raise();
    if (!found.value()) failTaskValidation("任务不存在");
    target.task = *found.value();
    if (!target.task->resourceId || target.task->resourceId->isEmpty()) failTaskValidation("任务缺少资源信息");
    wantedResource = *target.task->resourceId;
    wantedFileId = target.task->resourceFileId;
  } else if (resourceId.isEmpty() || resourceFileId.isEmpty()) {
    failTaskValidation("缺少资源或文件信息");
  }
  target.resource = co_await c_.resources->getDetail(wantedResource);
  streaming_controller_detail::ensureAlive(alive);
  const std::vector<TaskResourceFileInfo> files = co_await c_.resources->listFiles(wantedResource);
  streaming_controller_detail::ensureAlive(alive);
  const auto file = std::find_if(files.begin(), files.end(),
                                 [&wantedFileId](const TaskResourceFileInfo &f) { return f.id == wantedFileId; });
  if (file == files.end()) failTaskValidation("资源文件不存在");
  target.file = *file;
  if (!target.task) {
    // The files of one torrent share the engine id derived from its info hash, so the lookup can
    // return rows for several files and the file index has to pick the right one.
    const QString engineId = engineTaskIdForInfoHash(target.resource.infoHash);
    const Result<std::vector<Task>> rows = co_await c_.tasks->listByEngineTaskId(engineId);
    streaming_controller_detail::ensureAlive(alive);
    if (rows.isFailure()) rows.error()->raise();
    for (const Task &t : rows.value()) {
      // Deleted rows are passed over, so a file whose only task was deleted ends up without a
      // task. The loop does not stop at a match: with two usable rows for the same index, the
      // later one in the list is taken. A row without a file index never matches.
      if (t.fileIndex == target.file.fileIndex && t.status != TaskStatus::deleted) target.task = t;
    }
  }
  co_return target;
}

// The snapshot only adds the engine's file path and the piece length, so a failure to get it is
// logged and becomes nullopt instead of stopping the session from opening.
QCoro::Task<std::optional<TorrentTaskSnapshot>> StreamingController::snapshotOrNull(QString engineTaskId) {
  try {
    std::optional<TorrentTaskSnapshot> snapshot = co_await c_.engine->getTaskSnapshot(engineTaskId);
    co_return snapshot;
  } catch (...) {
    const AppErrorPtr error = AppError::fromCurrent();
    logger_.info(QStringLiteral("task snapshot unavailable"), {{"engineTaskId", engineTaskId}}, error,
                 error->stackTrace());
  }
  co_return std::nullopt;
}

// Tries three sources in order: the recorded local file if it is marked as existing, the path the
// engine reports for this file index, and last the path joined from the task's download directory.
// A failed record lookup is not an error here; it falls through to the next source.
QCoro::Task<QString> StreamingController::resolveLocalPath(TaskResourceFileInfo file, QString engineTaskId,
                                                           std::optional<TorrentTaskSnapshot> snapshot) {
  const Result<std::optional<LocalFile>> local = co_await c_.localFiles->findByResourceFile(file.id);
  if (local.isSuccess() && local.value() && local.value()->exists && !local.value()->localUri.isEmpty()) {
    co_return StorageService::localPathFromUri(local.value()->localUri);
  }
  const TorrentFileProgress *entry = snapshot ? snapshot->fileEntry(file.fileIndex) : nullptr;
  if (entry && !entry->localPath.isEmpty()) co_return QString(entry->localPath);
  // This path is only computed. Nothing here checks that the file is already on disk, which it may
  // not be when the download has just begun.
  const std::optional<QString> joined = resolveTaskFilePath(c_.storage->taskDownloadDirectory(engineTaskId), file.path);
  // An empty, dotted or drive-rooted path inside the resource never names a file of this task.
  if (!joined) throw StorageError(QStringLiteral("资源内路径为空，无法定位本机文件"), JsonMap{{"path", file.path}});
  co_return *joined;
}

// Does the work of openSession and reports failures by throwing. The order matters: the checks
// that can refuse playback come before a task is created, and the session is stored before
// priority is requested for it.
QCoro::Task<StreamingSession> StreamingController::openBody(QString resourceFileId, QString resourceId,
                                                            QString taskId) {
  const std::shared_ptr<bool> alive = alive_;
  if (!policy().enabled) throw EntitlementError(QStringLiteral("当前未开启边下边播"));
  Target target = co_await resolveTarget(resourceFileId, resourceId, taskId);
  streaming_controller_detail::ensureAlive(alive);
  // Checked before any task is created or started, so a file the player cannot open does not cause
  // a download.
  if (!isPlayableFile(target.file.name)) {
    const QString extension = fileExtension(target.file.name);
    throw ValidationError(unsupportedFormatText(extension),
                          JsonMap{{"extension", extension}, {"mediaType", target.file.mediaType}});
  }
  const QString resolvedResource = target.resource.id;
  // No usable task exists for the file, so a download is created for this one file and the first
  // task returned is used.
  if (!target.task) {
    const QStringList chosen{target.file.id};
    const Result<std::vector<Task>> created = co_await c_.service->createDownloadTasks(chosen, resolvedResource);
    streaming_controller_detail::ensureAlive(alive);
    if (created.isFailure()) created.error()->raise();
    if (created.value().empty()) failTaskValidation("重新下载失败：没有可重建的任务");
    target.task = created.value().front();
  }
  const Task task = *target.task;
  const bool fileCompleted = target.file.downloadStatus == QLatin1String("completed");
  // Covers the states in which no start is requested, including failed and deleted. A paused,
  // queued or waiting task, for example, is moved ahead through startTaskNow unless its file is
  // already complete.
  const bool running = task.status == TaskStatus::downloading || task.status == TaskStatus::completed ||
                       task.status == TaskStatus::failed || task.status == TaskStatus::deleted;
  if (!fileCompleted && !running && c_.startTaskNow) {
    const Result<void> started = co_await c_.startTaskNow(task.id);
    streaming_controller_detail::ensureAlive(alive);
    if (started.isFailure()) started.error()->raise();
  }
  if (!task.isSubmitted()) failTaskValidation("任务尚未提交到下载引擎");
  const QString engineId = *task.engineTaskId;
  const std::optional<TorrentTaskSnapshot> snapshot = co_await snapshotOrNull(engineId);
  streaming_controller_detail::ensureAlive(alive);
  const QString localPath = co_await resolveLocalPath(target.file, engineId, snapshot);
  streaming_controller_detail::ensureAlive(alive);

  StreamingSession session;
  session.taskId = task.id;
  session.resourceId = resolvedResource;
  session.resourceFileId = target.file.id;
  session.engineTaskId = engineId;
  // The task's own index wins; the index from the resource's file list is used only when the task
  // has none.
  session.fileIndex = task.fileIndex.value_or(target.file.fileIndex);
  session.fileName = target.file.name;
  session.fileSizeBytes = target.file.size;
  session.localPath = localPath;
  // Both the file and the task must be unfinished. If either is complete, the session starts as
  // plain local playback and no streaming request is sent.
  session.live = !fileCompleted && task.status != TaskStatus::completed;
  session.isVideo = target.file.mediaType == QLatin1String("video");
  session.vaulted = target.resource.vaulted;
  // Zero stands for an unknown piece length. StreamingPolicy replaces values below 1 with its
  // default of 262144 bytes.
  session.pieceLength = snapshot && snapshot->pieceLength ? *snapshot->pieceLength : 0;
  // Opening a task again replaces its earlier session, so the recorded position and request count
  // start from zero. The entry has to be in the map before requestPriority runs, because that
  // method discards its result for a task without a session.
  sessions_.insert(task.id, session);
  publish();
  if (session.live) {
    // Forced, because the new session's last position is already 0: the jump would be 0 bytes and
    // the policy would refuse the request as too small.
    co_await requestPriority(session, 0, true);
    streaming_controller_detail::ensureAlive(alive);
  }
  logger_.info(QStringLiteral("streaming session opened"),
               {{"taskId", task.id}, {"fileIndex", session.fileIndex}, {"live", session.live}});
  // Read back from the map to include the request count and time just recorded. If the session was
  // released during the wait, the local copy is returned instead.
  co_return sessions_.value(task.id, session);
}

QCoro::Task<Result<StreamingSession>> StreamingController::openSession(QString resourceFileId, QString resourceId,
                                                                       QString taskId) {
  // A coroutine lambda reads its captures through the lambda object, so the lambda is kept as a
  // named local in this coroutine's frame, where it lives until the wait is over.
  auto body = [this, resourceFileId, resourceId, taskId]() -> QCoro::Task<StreamingSession> {
    StreamingSession opened = co_await openBody(resourceFileId, resourceId, taskId);
    co_return opened;
  };
  const std::shared_ptr<bool> alive = alive_;
  Result<StreamingSession> result = co_await runGuarded(body);
  // logger_ is a member, so it may be used only while the controller still exists. The result
  // itself is returned either way.
  if (result.isFailure() && *alive)
    logger_.warning(QStringLiteral("open streaming session failed"), {}, result.error());
  co_return result;
}

// Works from the session copy the caller passes in, including its last position and time. force
// skips both the policy's distance and time rules and the wait for a request in flight, but not
// the check for a live session or for an engine that does not stream.
QCoro::Task<void> StreamingController::requestPriority(StreamingSession session, qint64 positionBytes, bool force) {
  if (!session.live || withoutEngineStreaming_.contains(session.taskId)) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const StreamingPolicy current = policy();
  // Taken before the wait, so the spacing between requests is counted from when one was sent, not
  // from when it was answered.
  const Instant now = clock_->now();
  if (!force && !current.shouldReprioritizeOnSeek(session.lastRequestedPositionBytes, session.lastPriorityRequestAt,
                                                  now, session.pieceLength, positionBytes)) {
    co_return;
  }
  // The player reports positions many times a second; while a request is on its way the next report
  // waits for its answer rather than sending the same window again.
  if (!force && priorityInFlight_.contains(session.taskId)) co_return;
  priorityInFlight_.insert(session.taskId);
  const Result<void> result = co_await c_.service->prioritizeStreaming(
      session.fileIndex, positionBytes, current.moovProbeBytes(), session.taskId, current);
  if (!*alive) co_return;
  priorityInFlight_.remove(session.taskId);
  if (result.isFailure()) {
    if (streaming_controller_detail::engineDoesNotStream(result.error())) {
      // Another call may have received the same answer during the wait; then it has been logged
      // already.
      if (withoutEngineStreaming_.contains(session.taskId)) co_return;
      // The mark is set only while the session exists. releaseQuietly removes it, and setting it
      // afterwards would block streaming for a later session of the same task.
      if (sessions_.contains(session.taskId)) withoutEngineStreaming_.insert(session.taskId);
    }
    logger_.info(QStringLiteral("streaming reprioritize skipped"), {{"taskId", session.taskId}}, result.error());
    co_return;
  }
  // A session released meanwhile stays released.
  if (!sessions_.contains(session.taskId)) co_return;
  // Recorded only after success. After a failure the old position and time stand, so the next
  // report is measured from the last request that got through.
  SessionChanges changes;
  changes.lastRequestedPositionBytes = positionBytes;
  changes.priorityRequestCount = session.priorityRequestCount + 1;
  changes.lastPriorityRequestAt = now;
  sessions_.insert(session.taskId, copySession(session, changes));
  publish();
}

// The entry for ordinary position reports: it picks up the stored session and leaves it to the
// policy whether a request is sent.
QCoro::Task<void> StreamingController::requestPriorityAt(QString taskId, qint64 positionBytes) {
  const std::optional<StreamingSession> current = session(taskId);
  if (!current) co_return;
  co_await requestPriority(*current, positionBytes, false);
}

// nullopt means that no figure is available, which differs from a successful answer of 0 bytes. An
// engine that does not stream is remembered here too, so either this method or requestPriority can
// be the one that finds out.
QCoro::Task<std::optional<qint64>> StreamingController::bufferAhead(qint64 maxBytes, qint64 positionBytes,
                                                                    QString taskId) {
  const std::optional<StreamingSession> current = session(taskId);
  if (!current || !current->live || withoutEngineStreaming_.contains(taskId)) co_return std::nullopt;
  const std::shared_ptr<bool> alive = alive_;
  const Result<qint64> bytes = co_await c_.service->streamBufferAhead(maxBytes, positionBytes, taskId);
  if (!*alive) co_return std::nullopt;
  if (bytes.isFailure()) {
    if (streaming_controller_detail::engineDoesNotStream(bytes.error()) && sessions_.contains(taskId)) {
      withoutEngineStreaming_.insert(taskId);
    }
    co_return std::nullopt;
  }
  co_return bytes.value();
}

// nullopt tells the caller to play from the file path. After a successful open the address is
// kept, and later calls for the live session return it without asking the service again.
QCoro::Task<std::optional<QString>> StreamingController::localStreamUrl(QString taskId) {
  const std::optional<StreamingSession> current = session(taskId);
  if (!current || !current->live) co_return std::nullopt;
  const auto cached = streamUrls_.constFind(taskId);
  if (cached != streamUrls_.cend()) co_return QString(*cached);
  const std::shared_ptr<bool> alive = alive_;
  const Result<LocalStreamHandle> opened = co_await c_.service->openLocalStream(taskId);
  if (!*alive) co_return std::nullopt;
  if (opened.isFailure()) {
    logger_.info(QStringLiteral("local stream unavailable, playing from file path"), {{"taskId", taskId}},
                 opened.error());
    co_return std::nullopt;
  }
  streamUrls_.insert(taskId, opened.value().streamUrl);
  // Kept apart from the address because closeLocalStream takes the token.
  streamTokens_.insert(taskId, opened.value().streamToken);
  logger_.info(QStringLiteral("local stream opened for streaming session"),
               {{"taskId", taskId}, {"fileIndex", current->fileIndex}, {"fileSizeBytes", current->fileSizeBytes}});
  co_return opened.value().streamUrl;
}

// Switches a live session to local playback. A second call stops at the live check, so the service
// is told once. An opened local stream keeps its address and token until releaseQuietly or dispose
// closes it.
void StreamingController::markLocal(const QString &taskId) {
  const auto found = sessions_.constFind(taskId);
  if (found == sessions_.cend() || !found->live) return;
  SessionChanges changes;
  changes.live = false;
  sessions_.insert(taskId, copySession(*found, changes));
  publish();
  c_.service->releaseStreaming(taskId);
}

void StreamingController::releaseSessionStream(const QString &taskId) {
  streamUrls_.remove(taskId);
  // take removes the token as it returns it, and gives an empty string when there is none, so
  // calling this twice does not close the same stream twice.
  const QString token = streamTokens_.take(taskId);
  if (!token.isEmpty()) c_.service->closeLocalStream(token);
}

void StreamingController::releaseQuietly(const QString &taskId) {
  const auto found = sessions_.constFind(taskId);
  if (found == sessions_.cend()) return;
  // Read before the removal, which invalidates the iterator.
  const bool wasLive = found->live;
  sessions_.remove(taskId);
  withoutEngineStreaming_.remove(taskId);
  releaseSessionStream(taskId);
  // Comes after all tables are cleared, so a slot that reacts by asking for this session finds it
  // gone.
  publish();
  // A session that is no longer live was released by markLocal or never asked for priority.
  if (wasLive) c_.service->releaseStreaming(taskId);
}

// Closes the open streams and empties the map without emitting a change. The keys are copied first
// because releaseSessionStream removes entries from the hash being walked.
void StreamingController::dispose() {
  const QStringList withTokens = streamTokens_.keys();
  for (const QString &taskId : withTokens) releaseSessionStream(taskId);
  sessions_.clear();
  withoutEngineStreaming_.clear();
  closed_ = true;
}

}  // namespace ovra
