/*
 * Turns typed engine operations into named calls on the shared TorrentBridge and reply maps back
 * into typed values. Operations that need an answer await the bridge themselves and parse the
 * reply; the others build their argument map and hand it to call(), which drops the reply. The
 * bridge delivers a non-map answer as an empty map, so an empty reply is treated here as an error,
 * as no result or as default values, depending on the operation. Failures raised by the bridge
 * pass through unchanged, and events come back through listen(), which filters and parses them.
 */
#include "app/downloads/domain/engine/torrent_engine.h"

#include "app/core/json.h"

namespace ovra {

namespace {

// Attached to the errors raised in this file, so that a reply rejected here names the same method
// channel that carried it.
const QString kChannel = QString::fromLatin1(kTorrentMethodChannel);

// Raised inside a coroutine, the exception is stored in its task and reaches the caller at the
// co_await. Being noreturn, it lets the code after a check rely on that check having passed.
[[noreturn]] void raiseNative(AppErrorCode code, const QString &message, JsonMap details = {}) {
  throw NativeError(code, message, std::move(details), nullptr, {}, false, std::nullopt, kChannel);
}

// Starting from array() keeps an empty vector as [] in the arguments; a default-constructed
// JsonMap would be null instead.
JsonMap intList(const std::vector<qint64> &values) {
  JsonMap out = JsonMap::array();
  for (qint64 v : values) out.push_back(v);
  return out;
}

// Raises without testing anything itself, so callers check hasBackend() first. The details carry
// initialized and platform, which tell an engine that never started from one that started without
// a backend.
void requireBackend(const TorrentEngineStatus &status) {
  raiseNative(AppErrorCode::torrentEngineUnavailable,
              QStringLiteral("Windows 端未接入 libtorrent 内核（backend=") +
                  status.backend.value_or(QStringLiteral("unknown")) + QStringLiteral("）"),
              JsonMap{{"initialized", status.initialized}, {"platform", status.platform}});
}

}  // namespace

// A free function, so the argument map can be built and inspected without a bridge or a running
// engine. Indexes 0 and 2 give "selectedFileIndexes": [0, 2].
JsonMap buildAddTaskArguments(const AddTaskRequest &request) {
  JsonMap out = JsonMap::object();
  out["taskId"] = request.taskId;
  out["magnet"] = request.magnet;
  out["protocol"] = "magnet";
  out["downloadPath"] = request.downloadPath;
  out["selectedFileIndexes"] = intList(request.selectedFileIndexes);
  // Sent as an empty object, not left out: no priorities are passed on when the task is added, and
  // setFilePriority sets them per file later.
  out["filePriorities"] = JsonMap::object();
  out["sequentialDownload"] = request.sequentialDownload;
  return out;
}

// Takes both parameters by value because the callers are plain functions that return this task:
// their locals are gone while the call is still pending, and the coroutine frame must own its
// copies.
QCoro::Task<void> TorrentEngine::call(QString method, JsonMap arguments) {
  co_await bridge_->invoke(method, arguments);
}

// Stricter than getEngineStatus: a reply without a backend raises torrentEngineUnavailable
// whatever its initialized flag says. No arguments are given, so the bridge sends none.
QCoro::Task<TorrentEngineStatus> TorrentEngine::initialize() {
  const QString method = QString::fromLatin1(torrent_method::kInitialize);
  const JsonMap reply = co_await bridge_->invoke(method);
  const TorrentEngineStatus status = TorrentEngineStatus::fromMap(reply);
  if (!status.hasBackend()) requireBackend(status);
  co_return status;
}

QCoro::Task<TorrentEngineStatus> TorrentEngine::getEngineStatus() {
  const QString method = QString::fromLatin1(torrent_method::kGetEngineStatus);
  const JsonMap reply = co_await bridge_->invoke(method);
  const TorrentEngineStatus status = TorrentEngineStatus::fromMap(reply);
  // Only an engine that claims to be initialized must name a backend. A status with initialized
  // false is returned as it is, so callers can ask before initialize() without getting an
  // exception.
  if (status.initialized && !status.hasBackend()) requireBackend(status);
  co_return status;
}

// metadataBudgetMs is passed on to the host; no timer runs on this side. The returned handle
// carries the taskId that the other per-task operations expect.
QCoro::Task<TorrentTaskHandle> TorrentEngine::addMagnet(QString magnet, qint64 metadataBudgetMs) {
  const QString method = QString::fromLatin1(torrent_method::kAddMagnet);
  const JsonMap args = JsonMap{{"magnet", magnet}, {"metadataBudgetMs", metadataBudgetMs}};
  const JsonMap reply = co_await bridge_->invoke(method, args);
  if (reply.empty()) raiseNative(AppErrorCode::torrentMetadataFailed, QStringLiteral("Native 未返回 Magnet 解析任务"));
  co_return TorrentTaskHandle::fromMap(reply);
}

// An empty reply is not an error here: the fields then take the fallback values of the map
// readers, so a poll during parsing does not fail for lack of data.
QCoro::Task<ParseDiagnostics> TorrentEngine::parseDiagnostics(QString taskId) {
  const QString method = QString::fromLatin1(torrent_method::kParseDiagnostics);
  const JsonMap args = JsonMap{{"taskId", taskId}};
  const JsonMap reply = co_await bridge_->invoke(method, args);
  co_return ParseDiagnostics::fromMap(reply);
}

// As in addMagnet, the time limit is enforced by the host, and this coroutine waits until the
// bridge answers or raises.
QCoro::Task<TorrentMetadata> TorrentEngine::fetchMetadata(QString taskId, qint64 timeoutMs) {
  const QString method = QString::fromLatin1(torrent_method::kFetchMetadata);
  const JsonMap args = JsonMap{{"taskId", taskId}, {"timeoutMs", timeoutMs}};
  const JsonMap reply = co_await bridge_->invoke(method, args);
  if (reply.empty()) raiseNative(AppErrorCode::torrentMetadataFailed, QStringLiteral("Native 未返回 metadata"));
  co_return TorrentMetadata::fromMap(reply);
}

QCoro::Task<std::vector<TorrentFileInfo>> TorrentEngine::getFiles(QString taskId) {
  const QString method = QString::fromLatin1(torrent_method::kGetFiles);
  const JsonMap args = JsonMap{{"taskId", taskId}};
  const JsonMap reply = co_await bridge_->invoke(method, args);
  // The reply is read as a whole metadata map and only its files are kept. Without a "files" array
  // the result is an empty list, not an error, unlike an empty reply to fetchMetadata.
  co_return TorrentMetadata::fromMap(reply).files;
}

QCoro::Task<void> TorrentEngine::addTask(AddTaskRequest request) {
  return call(QString::fromLatin1(torrent_method::kAddTask), buildAddTaskArguments(request));
}

QCoro::Task<void> TorrentEngine::pauseTask(QString taskId) {
  return call(QString::fromLatin1(torrent_method::kPauseTask), JsonMap{{"taskId", taskId}});
}

QCoro::Task<void> TorrentEngine::resumeTask(QString taskId, QString downloadPath) {
  JsonMap args{{"taskId", taskId}};
  // The key is left out for an empty path, so the host can tell "no path given" from a path and
  // never receives an empty text as the new location.
  if (!downloadPath.isEmpty()) args["downloadPath"] = downloadPath;
  return call(QString::fromLatin1(torrent_method::kResumeTask), args);
}

QCoro::Task<void> TorrentEngine::removeTask(QString taskId, bool deleteFiles) {
  return call(QString::fromLatin1(torrent_method::kRemoveTask),
              JsonMap{{"taskId", taskId}, {"deleteFiles", deleteFiles}});
}

QCoro::Task<void> TorrentEngine::recheckTask(QString taskId) {
  return call(QString::fromLatin1(torrent_method::kRecheckTask), JsonMap{{"taskId", taskId}});
}

QCoro::Task<void> TorrentEngine::forceReannounce(QString taskId) {
  return call(QString::fromLatin1(torrent_method::kForceReannounce), JsonMap{{"taskId", taskId}});
}

QCoro::Task<void> TorrentEngine::boostTransfer(QString taskId) {
  return call(QString::fromLatin1(torrent_method::kBoostTransfer), JsonMap{{"taskId", taskId}});
}

// The priority travels as its number from filePriorityNumber, not as the position in the enum:
// high is sent as 6.
QCoro::Task<void> TorrentEngine::setFilePriority(QString taskId, qint64 fileIndex, FilePriority priority) {
  return call(QString::fromLatin1(torrent_method::kSetFilePriority),
              JsonMap{{"taskId", taskId}, {"fileIndex", fileIndex}, {"priority", filePriorityNumber(priority)}});
}

QCoro::Task<void> TorrentEngine::setTransferLimits(QString taskId, qint64 downloadLimitBytesPerSecond) {
  // The upload side is never limited per torrent: the session limit covers it.
  return call(QString::fromLatin1(torrent_method::kSetTransferLimits),
              JsonMap{{"taskId", taskId},
                      {"downloadLimitBytesPerSecond", downloadLimitBytesPerSecond},
                      {"uploadLimitBytesPerSecond", 0}});
}

// Carries no taskId because it applies to the whole session, and it is the counterpart of the
// fixed 0 that setTransferLimits sends for uploads.
QCoro::Task<void> TorrentEngine::setSessionUploadLimit(qint64 uploadLimitBytesPerSecond) {
  return call(QString::fromLatin1(torrent_method::kSetSessionUploadLimit),
              JsonMap{{"uploadLimitBytesPerSecond", uploadLimitBytesPerSecond}});
}

QCoro::Task<void> TorrentEngine::setPeerTransportUtp(bool utpEnabled) {
  return call(QString::fromLatin1(torrent_method::kSetPeerTransportUtp), JsonMap{{"utpEnabled", utpEnabled}});
}

// Both settings go out in one call, so a caller that changes one must pass the current value of
// the other as well.
QCoro::Task<void> TorrentEngine::setPeerDiscovery(QStringList extraTrackers, QString outgoingEncryption) {
  return call(QString::fromLatin1(torrent_method::kSetPeerDiscovery),
              JsonMap{{"extraTrackers", extraTrackers}, {"outgoingEncryption", outgoingEncryption}});
}

// Identified by magnet and path, not by a taskId, and the reply is dropped. The caller must
// therefore know the id from elsewhere to call unseedTask later.
QCoro::Task<void> TorrentEngine::seedTask(QString magnet, QString downloadPath,
                                          std::vector<qint64> selectedFileIndexes) {
  return call(
      QString::fromLatin1(torrent_method::kSeedTask),
      JsonMap{
          {"magnet", magnet}, {"downloadPath", downloadPath}, {"selectedFileIndexes", intList(selectedFileIndexes)}});
}

QCoro::Task<void> TorrentEngine::unseedTask(QString taskId) {
  return call(QString::fromLatin1(torrent_method::kUnseedTask), JsonMap{{"taskId", taskId}});
}

QCoro::Task<std::optional<TorrentTaskSnapshot>> TorrentEngine::getTaskSnapshot(QString taskId) {
  const QString method = QString::fromLatin1(torrent_method::kGetTaskSnapshot);
  const JsonMap args = JsonMap{{"taskId", taskId}};
  const JsonMap reply = co_await bridge_->invoke(method, args);
  // An empty reply means that there is no snapshot and gives nullopt, so callers can poll a task
  // that the host does not know without handling an exception.
  if (reply.empty()) co_return std::optional<TorrentTaskSnapshot>();
  co_return std::optional<TorrentTaskSnapshot>(TorrentTaskSnapshot::fromMap(reply));
}

// Positions and window sizes are byte counts within the file named by fileIndex, not within the
// whole torrent.
QCoro::Task<void> TorrentEngine::prioritizeStreaming(QString taskId, qint64 fileIndex, qint64 positionBytes,
                                                     qint64 lookaheadBytes, qint64 tailBytes) {
  return call(QString::fromLatin1(torrent_method::kPrioritizeStreaming), JsonMap{{"taskId", taskId},
                                                                                 {"fileIndex", fileIndex},
                                                                                 {"positionBytes", positionBytes},
                                                                                 {"lookaheadBytes", lookaheadBytes},
                                                                                 {"tailBytes", tailBytes}});
}

QCoro::Task<qint64> TorrentEngine::streamBufferAhead(QString taskId, qint64 fileIndex, qint64 positionBytes,
                                                     qint64 maxBytes) {
  const QString method = QString::fromLatin1(torrent_method::kStreamBufferAhead);
  const JsonMap args =
      JsonMap{{"taskId", taskId}, {"fileIndex", fileIndex}, {"positionBytes", positionBytes}, {"maxBytes", maxBytes}};
  const JsonMap reply = co_await bridge_->invoke(method, args);
  // A reference obtained from reply, which therefore has to stay alive until the value has been
  // read.
  const JsonMap &ahead = Json::field(reply, "bufferAheadBytes");
  // Zero is a valid answer, meaning nothing is buffered ahead, so a missing or non-numeric field
  // must raise and not be read as 0.
  if (!ahead.is_number()) raiseNative(AppErrorCode::torrentMetadataFailed, QStringLiteral("Native 未返回追尾保护数据"));
  co_return Json::asInt(ahead);
}

QCoro::Task<void> TorrentEngine::releaseStreaming(QString taskId) {
  return call(QString::fromLatin1(torrent_method::kReleaseStreaming), JsonMap{{"taskId", taskId}});
}

QCoro::Task<LocalStreamHandle> TorrentEngine::openLocalStream(QString taskId, qint64 fileIndex) {
  const QString method = QString::fromLatin1(torrent_method::kOpenLocalStream);
  const JsonMap args = JsonMap{{"taskId", taskId}, {"fileIndex", fileIndex}};
  const JsonMap reply = co_await bridge_->invoke(method, args);
  // Catches only a wholly empty reply. A partly filled one goes on to LocalStreamHandle::fromMap,
  // which raises a ValidationError for the first field it misses.
  if (reply.empty()) raiseNative(AppErrorCode::torrentMetadataFailed, QStringLiteral("Native 未返回本地流地址"));
  co_return LocalStreamHandle::fromMap(reply);
}

// Takes the token from the handle that openLocalStream returned; a taskId does not identify a
// stream here.
QCoro::Task<void> TorrentEngine::closeLocalStream(QString streamToken) {
  return call(QString::fromLatin1(torrent_method::kCloseLocalStream), JsonMap{{"streamToken", streamToken}});
}

// The lambda holds its own copy of onEvent and no pointer to this engine, so delivery depends on
// the returned handle and the bridge, not on this object.
std::unique_ptr<TorrentBridge::Listening> TorrentEngine::listen(EventFn onEvent, ErrorFn onError) {
  return bridge_->listen(
      [onEvent](const JsonMap &map) {
        // Events that were not maps arrive from the bridge as empty maps. Parsed, they would turn
        // into taskProgress events without a task, so they are dropped before that.
        if (!map.is_object() || map.empty()) return;
        onEvent(parseTorrentEngineEvent(map));
      },
      std::move(onError));
}

}  // namespace ovra
