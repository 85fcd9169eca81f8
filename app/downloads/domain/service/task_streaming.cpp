/*
 * Passes stream-while-downloading requests to the engine. Each operation wraps its work in a
 * coroutine body and runs it through guardedTaskOp, so a raised error is logged at info level and
 * returned as a Failure. Apart from closing, a body first loads the task row and takes the engine
 * id from it, which refuses unknown and unsubmitted tasks before the engine is called.
 */
#include "app/downloads/domain/service/task_streaming.h"

#include <algorithm>

namespace ovra {

namespace {

// Opening a stream and asking for its buffer have no index from the caller to fall back on, so a
// row without one is refused.
qint64 streamFileIndex(const Task &task) {
  if (!task.fileIndex) failTaskValidation("任务缺少文件序号");
  return *task.fileIndex;
}

}  // namespace

QCoro::Task<Result<void>> TaskStreaming::prioritizeStreaming(qint64 fileIndex, qint64 positionBytes, qint64 tailBytes,
                                                             QString taskId, StreamingPolicy policy) {
  auto body = [this, fileIndex, positionBytes, tailBytes, taskId, policy]() -> QCoro::Task<void> {
    // Tested first, so a disabled policy costs neither a row read nor an engine call.
    if (!policy.enabled) throw EntitlementError(QStringLiteral("当前未开启边下边播"));
    const Task task = co_await c_.loadTask(taskId);
    const QString engineId = requireEngineTaskId(task);
    // The row's index wins and the caller's must match it: row 3 with caller 4 is refused, while a
    // row without an index uses the caller's 4.
    if (task.fileIndex && *task.fileIndex != fileIndex) failTaskValidation("文件序号与任务不一致");
    const qint64 index = task.fileIndex.value_or(fileIndex);
    const std::optional<TorrentTaskSnapshot> snapshot = co_await c_.engine->getTaskSnapshot(engineId);
    const qint64 known = snapshot && snapshot->pieceLength ? *snapshot->pieceLength : 0;
    // No snapshot, no piece length and a length below 1 all end in the default, so the lookahead
    // is computed from a usable size.
    const qint64 pieceLength = known < 1 ? StreamingPolicy::kDefaultPieceLength : known;
    const qint64 lookahead = policy.lookaheadBytes(pieceLength);
    // A negative position means the start of the file; tailBytes is passed on unchanged.
    const qint64 position = std::max<qint64>(positionBytes, 0);
    co_await c_.engine->prioritizeStreaming(engineId, index, position, lookahead, tailBytes);
    c_.logger.info(QStringLiteral("streaming priority requested"), {{"taskId", engineId},
                                                                    {"fileIndex", index},
                                                                    {"positionBytes", position},
                                                                    {"lookaheadBytes", lookahead},
                                                                    {"tailBytes", tailBytes},
                                                                    {"pieceLength", pieceLength},
                                                                    {"prebufferSeconds", policy.prebufferSeconds}});
  };
  const QString failureText = QStringLiteral("streaming prioritization skipped");
  // This taskId is the row's id, whereas the success line above logs the engine's id under the
  // same key.
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::info, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskStreaming::releaseStreaming(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await c_.loadTask(taskId);
    const QString engineId = requireEngineTaskId(task);
    // No file index is passed: the release names the torrent, not one file of it.
    co_await c_.engine->releaseStreaming(engineId);
    c_.logger.info(QStringLiteral("streaming released"), {{"taskId", engineId}});
  };
  const QString failureText = QStringLiteral("streaming release skipped");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::info, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<LocalStreamHandle>> TaskStreaming::openLocalStream(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<LocalStreamHandle> {
    const Task task = co_await c_.loadTask(taskId);
    const QString engineId = requireEngineTaskId(task);
    const qint64 index = streamFileIndex(task);
    LocalStreamHandle handle = co_await c_.engine->openLocalStream(engineId, index);
    co_return handle;
  };
  const QString failureText = QStringLiteral("local stream open skipped");
  const JsonMap data{{"taskId", taskId}};
  Result<LocalStreamHandle> result = co_await guardedTaskOp(c_.logger, LogLevel::info, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<qint64>> TaskStreaming::streamBufferAhead(qint64 maxBytes, qint64 positionBytes, QString taskId) {
  auto body = [this, maxBytes, positionBytes, taskId]() -> QCoro::Task<qint64> {
    const Task task = co_await c_.loadTask(taskId);
    const QString engineId = requireEngineTaskId(task);
    const qint64 index = streamFileIndex(task);
    // Out-of-range input is clamped, not refused: position -5 with maxBytes 0 asks the engine
    // about position 0 and 1 byte.
    const qint64 bytes = co_await c_.engine->streamBufferAhead(engineId, index, std::max<qint64>(positionBytes, 0),
                                                               std::max<qint64>(maxBytes, 1));
    co_return bytes;
  };
  const QString failureText = QStringLiteral("stream buffer ahead query skipped");
  const JsonMap data{{"taskId", taskId}};
  Result<qint64> result = co_await guardedTaskOp(c_.logger, LogLevel::info, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskStreaming::closeLocalStream(QString streamToken) {
  // The token alone names the stream, so closing does not depend on the task row still being
  // there.
  auto body = [this, streamToken]() -> QCoro::Task<void> { co_await c_.engine->closeLocalStream(streamToken); };
  const QString failureText = QStringLiteral("local stream close skipped");
  // Left empty, so the failure log does not carry the token.
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await guardedTaskOp(c_.logger, LogLevel::info, failureText, data, body);
  co_return result;
}

}  // namespace ovra
