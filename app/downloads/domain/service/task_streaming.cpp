// The task service's side of playing while downloading: piece priority around the play position, the
// bytes ready ahead of it, and the engine's local stream. Every failure is logged at info and returned.

#include "app/downloads/domain/service/task_service.h"

#include "app/core/run_guarded.h"

namespace ovra {

namespace task_streaming_detail {

[[noreturn]] void fail(const char* message) { throw ValidationError(QString::fromUtf8(message)); }

// The guarded form of the streaming calls: the failure goes to the task service's log at info.
template <class F>
auto guardedInfo(const AppLogger* log, QString failureText, JsonMap data, F body) -> decltype(runGuarded(body)) {
  auto result = co_await runGuarded(body);
  if (result.isFailure()) log->info(failureText, data, result.error());
  co_return result;
}

QString requireEngineId(const Task& task) {
  if (!task.isSubmitted()) fail("任务尚未提交到下载引擎");
  return *task.engineTaskId;
}

qint64 requireFileIndex(const Task& task) {
  if (!task.fileIndex) fail("任务缺少文件序号");
  return *task.fileIndex;
}

}  // namespace task_streaming_detail

QCoro::Task<Result<void>> TaskService::prioritizeStreaming(qint64 fileIndex, qint64 positionBytes, qint64 tailBytes,
                                                           QString taskId, StreamingPolicy policy) {
  auto body = [this, fileIndex, positionBytes, tailBytes, taskId, policy]() -> QCoro::Task<void> {
    if (!policy.enabled) throw EntitlementError(QStringLiteral("当前未开启边下边播"));
    const Task task = co_await loadTask(taskId);
    const QString engineId = task_streaming_detail::requireEngineId(task);
    if (task.fileIndex && *task.fileIndex != fileIndex) task_streaming_detail::fail("文件序号与任务不一致");
    const qint64 index = task.fileIndex.value_or(fileIndex);
    const std::optional<TorrentTaskSnapshot> snapshot = co_await engine_->getTaskSnapshot(engineId);
    const qint64 known = snapshot && snapshot->pieceLength ? *snapshot->pieceLength : 0;
    const qint64 pieceLength = known < 1 ? StreamingPolicy::kDefaultPieceLength : known;
    const qint64 lookahead = policy.lookaheadBytes(pieceLength);
    const qint64 position = std::max<qint64>(positionBytes, 0);
    co_await engine_->prioritizeStreaming(engineId, index, position, lookahead, tailBytes);
    logger_.info(QStringLiteral("streaming priority requested"),
                 {{"taskId", engineId},
                  {"fileIndex", index},
                  {"positionBytes", position},
                  {"lookaheadBytes", lookahead},
                  {"tailBytes", tailBytes},
                  {"pieceLength", pieceLength},
                  {"prebufferSeconds", policy.prebufferSeconds}});
  };
  const QString failureText = QStringLiteral("streaming prioritization skipped");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await task_streaming_detail::guardedInfo(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::releaseStreaming(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    const QString engineId = task_streaming_detail::requireEngineId(task);
    co_await engine_->releaseStreaming(engineId);
    logger_.info(QStringLiteral("streaming released"), {{"taskId", engineId}});
  };
  const QString failureText = QStringLiteral("streaming release skipped");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await task_streaming_detail::guardedInfo(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<LocalStreamHandle>> TaskService::openLocalStream(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<LocalStreamHandle> {
    const Task task = co_await loadTask(taskId);
    const QString engineId = task_streaming_detail::requireEngineId(task);
    const qint64 index = task_streaming_detail::requireFileIndex(task);
    LocalStreamHandle handle = co_await engine_->openLocalStream(engineId, index);
    co_return handle;
  };
  const QString failureText = QStringLiteral("local stream open skipped");
  const JsonMap data{{"taskId", taskId}};
  Result<LocalStreamHandle> result = co_await task_streaming_detail::guardedInfo(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<qint64>> TaskService::streamBufferAhead(qint64 maxBytes, qint64 positionBytes, QString taskId) {
  auto body = [this, maxBytes, positionBytes, taskId]() -> QCoro::Task<qint64> {
    const Task task = co_await loadTask(taskId);
    const QString engineId = task_streaming_detail::requireEngineId(task);
    const qint64 index = task_streaming_detail::requireFileIndex(task);
    const qint64 bytes = co_await engine_->streamBufferAhead(engineId, index, std::max<qint64>(positionBytes, 0),
                                                             std::max<qint64>(maxBytes, 1));
    co_return bytes;
  };
  const QString failureText = QStringLiteral("stream buffer ahead query skipped");
  const JsonMap data{{"taskId", taskId}};
  Result<qint64> result = co_await task_streaming_detail::guardedInfo(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::closeLocalStream(QString streamToken) {
  auto body = [this, streamToken]() -> QCoro::Task<void> { co_await engine_->closeLocalStream(streamToken); };
  const QString failureText = QStringLiteral("local stream close skipped");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await task_streaming_detail::guardedInfo(&logger_, failureText, data, body);
  co_return result;
}

}  // namespace ovra
