/*
 * Declares the client that the rest of the app uses in place of raw method names and maps.
 * Operations are coroutines that forward to a shared bridge, and they are virtual so that a
 * subclass can replace them one by one. Ids and tokens link the calls: addMagnet yields the taskId
 * for later operations, and openLocalStream yields the token that closeLocalStream needs.
 */
#pragma once
// The typed client of the host's torrent engine: one operation per channel method. Every operation
// raises (a NativeError for channel failures); callers guard where they need a Result.

#include "app/downloads/domain/engine/torrent_bridge.h"
#include "app/downloads/domain/engine/torrent_engine_types.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace ovra {

// The argument map of addTask.
JsonMap buildAddTaskArguments(const AddTaskRequest &request);

// Keeps no task state of its own; the bridge is its only member, so several engines may share one
// bridge and its event channel.
class TorrentEngine {
 public:
  using EventFn = std::function<void(const TorrentEngineEvent &event)>;
  using ErrorFn = TorrentBridge::ErrorFn;

  // The bridge must not be null: bridge() and the operations dereference it without a check.
  explicit TorrentEngine(std::shared_ptr<TorrentBridge> bridge) : bridge_(std::move(bridge)) {}
  virtual ~TorrentEngine() = default;

  // The reference is valid only while some owner keeps the shared bridge alive.
  TorrentBridge &bridge() const { return *bridge_; }

  virtual QCoro::Task<TorrentEngineStatus> initialize();
  virtual QCoro::Task<TorrentEngineStatus> getEngineStatus();
  // The default of 40000 ms is chosen by the static type of the call, so an override with another
  // default does not change it for callers that use TorrentEngine.
  virtual QCoro::Task<TorrentTaskHandle> addMagnet(QString magnet, qint64 metadataBudgetMs = 40000);
  virtual QCoro::Task<ParseDiagnostics> parseDiagnostics(QString taskId);
  virtual QCoro::Task<TorrentMetadata> fetchMetadata(QString taskId, qint64 timeoutMs);
  virtual QCoro::Task<std::vector<TorrentFileInfo>> getFiles(QString taskId);
  virtual QCoro::Task<void> addTask(AddTaskRequest request);
  virtual QCoro::Task<void> pauseTask(QString taskId);
  // An empty downloadPath is not sent to the host.
  virtual QCoro::Task<void> resumeTask(QString taskId, QString downloadPath = {});
  virtual QCoro::Task<void> removeTask(QString taskId, bool deleteFiles);
  virtual QCoro::Task<void> recheckTask(QString taskId);
  virtual QCoro::Task<void> forceReannounce(QString taskId);
  virtual QCoro::Task<void> boostTransfer(QString taskId);
  virtual QCoro::Task<void> setFilePriority(QString taskId, qint64 fileIndex, FilePriority priority);
  virtual QCoro::Task<void> setTransferLimits(QString taskId, qint64 downloadLimitBytesPerSecond);
  virtual QCoro::Task<void> setSessionUploadLimit(qint64 uploadLimitBytesPerSecond);
  virtual QCoro::Task<void> setPeerTransportUtp(bool utpEnabled);
  virtual QCoro::Task<void> setPeerDiscovery(QStringList extraTrackers, QString outgoingEncryption);
  virtual QCoro::Task<void> seedTask(QString magnet, QString downloadPath, std::vector<qint64> selectedFileIndexes);
  virtual QCoro::Task<void> unseedTask(QString taskId);
  // nullopt when the host answers with an empty map; channel failures still raise.
  virtual QCoro::Task<std::optional<TorrentTaskSnapshot>> getTaskSnapshot(QString taskId);
  virtual QCoro::Task<void> prioritizeStreaming(QString taskId, qint64 fileIndex, qint64 positionBytes,
                                                qint64 lookaheadBytes, qint64 tailBytes);
  // Raises when the reply holds no number, so a returned 0 really is the host's answer.
  virtual QCoro::Task<qint64> streamBufferAhead(QString taskId, qint64 fileIndex, qint64 positionBytes,
                                                qint64 maxBytes);
  virtual QCoro::Task<void> releaseStreaming(QString taskId);
  virtual QCoro::Task<LocalStreamHandle> openLocalStream(QString taskId, qint64 fileIndex);
  virtual QCoro::Task<void> closeLocalStream(QString streamToken);

  // The engine's events while the handle lives; empty maps are dropped.
  std::unique_ptr<TorrentBridge::Listening> listen(EventFn onEvent, ErrorFn onError = {});

 private:
  // For operations without a result: awaits the reply so that failures still raise, then discards
  // it.
  QCoro::Task<void> call(QString method, JsonMap arguments);
  std::shared_ptr<TorrentBridge> bridge_;
};

}  // namespace ovra
