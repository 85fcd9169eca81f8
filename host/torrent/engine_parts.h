#pragma once

// The download engine's parts, one responsibility each. They share the engine's state (EngineCore) and
// reach one another through EngineParts; all of them run on the engine's worker thread.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/socket.hpp>

#include "host/torrent/engine_core.h"

namespace ovra {

struct EngineParts;

class EnginePart {
 public:
  EnginePart(EngineCore &core, EngineParts &parts) : core_(core), parts_(parts) {}

 protected:
  EngineCore &core_;
  EngineParts &parts_;
};

// The library session: made on the first call, closed on shutdown, and the alerts it posts handed to the
// parts that act on them.
class LibrarySession : EnginePart {
 public:
  using EnginePart::EnginePart;
  // The alert categories the session posts: those of the alerts the engine acts on, nothing more.
  static lt::alert_category_t alertMask();
  bool ensureSession();
  void closeSession();
  void pumpAlerts();
  void failOnFileError(Task &task, const lt::error_code &error);
};

// Magnets, metadata and trackers: adding a torrent by its link, the metadata as it arrives and the calls
// that wait for it, the file list, the selection applied to the library.
class MetadataIntake : EnginePart {
 public:
  using EnginePart::EnginePart;
  static const std::vector<std::string> &builtInTrackers();
  // The files a download wants from the moment its metadata is in, given when the torrent is added for it.
  struct FirstSelection {
    std::vector<std::uint8_t> priorities;  // by file index
    bool othersWanted = false;             // files past the list: wanted (no selection given) or not
  };
  static FirstSelection firstSelectionOf(const EngineMap &args);

  EngineReply handleAddMagnet(const EngineMap &args);
  EngineReply handleGetFiles(const EngineMap &args);
  EngineReply handleParseDiagnostics(const EngineMap &args);
  EngineReply addMagnetTask(const std::string &magnet, int64_t budgetMs, bool share, const std::string &folder,
                            const FirstSelection *first = nullptr);
  EngineReply parseMagnetId(const std::string &magnet, lt::add_torrent_params &params, std::string &id) const;
  void addMissingTrackers(Task &task);
  void onMetadataReceived(Task &task);
  void applySelection(Task &task);
  EngineMap metadataMap(const Task &task) const;
  // fetchMetadata: answered at once when the metadata is in, else kept aside until it is or its time is up.
  void addMetadataWait(const EngineMap &args, EngineReplyFn reply);
  void checkMetadataWaits();
  void answerMetadataWaits();

 private:
  void trackerListForNewTask(lt::add_torrent_params &params) const;
};

// The calls that start, stop and drop a download or a share.
class TaskCommands : EnginePart {
 public:
  using EnginePart::EnginePart;
  EngineReply handleAddTask(const EngineMap &args);
  EngineReply handleResumeTask(const EngineMap &args);
  EngineReply handlePauseTask(const EngineMap &args);
  EngineReply handleRecheckTask(const EngineMap &args);
  EngineReply handleRemoveTask(const EngineMap &args);
  EngineReply handleGetTaskSnapshot(const EngineMap &args);
  EngineReply handleSeedTask(const EngineMap &args);
  EngineReply handleUnseedTask(const EngineMap &args);
  EngineReply handleEngineStatus(const EngineMap &args);
  EngineReply engineStatus() const;
  void becomeDownloadOfFile(Task &task, int32_t fileIndex);

 private:
  void clearTaskError(Task &task);
};

// Where a task's data lies and whether it is sound: moves into the download folder, the first recheck
// held until the library confirmed the selection, and the recheck after a hash disagreement.
class TaskStorage : EnginePart {
 public:
  using EnginePart::EnginePart;
  void moveToDownloadPath(Task &task);
  void onStorageMoved(Task &task, const std::string &path);
  bool applySelectionHoldingFirstCheck(Task &task);
  void runDeferredRecheck(Task &task);
  bool recheckAfterHashDisagreement(Task &task, const lt::error_code &error);
  void recheckWhenHeldFinished(Task &task, const lt::torrent_status &st, int64_t now);

 private:
  bool startStorageMove(Task &task);
  bool consumeRecheckPending(Task &task);
  bool anyFileOnDisk(const Task &task) const;
};

// Peers a task knew, dialled again after a pause, a move or completion.
class PeerDialer : EnginePart {
 public:
  using EnginePart::EnginePart;
  void rememberPeer(Task &task, const lt::tcp::endpoint &peer);
  // The peers an earlier session of the engine kept for this torrent, added to those it knows now; and
  // the peers it knows now, kept for a later session when they changed.
  void recallStoredPeers(Task &task);
  void storeKnownPeers(Task &task);
  void rememberConnectedPeers(Task &task);
  void redialKnownPeers(Task &task);
  void resumeWithKnownPeers(Task &task);
  void redialWhileStarved(Task &task, const lt::torrent_status &st, int64_t now);
};

// Priorities, limits and peer settings.
class TransferSettings : EnginePart {
 public:
  using EnginePart::EnginePart;
  EngineReply handleSetFilePriority(const EngineMap &args);
  EngineReply handleSetPiecePriority(const EngineMap &args);
  EngineReply handleSetTransferLimits(const EngineMap &args);
  EngineReply handleSetSessionUploadLimit(const EngineMap &args);
  EngineReply handleSetPeerTransportUtp(const EngineMap &args);
  EngineReply handleSetPeerDiscovery(const EngineMap &args);
  EngineReply handleReannounce(const EngineMap &args);
};

// Playing while downloading: piece deadlines around the play position, bytes ready ahead of it, and the
// local stream that serves a file as it arrives.
class StreamingControl : EnginePart {
 public:
  using EnginePart::EnginePart;
  EngineReply handlePrioritizeStreaming(const EngineMap &args);
  EngineReply handleStreamBufferAhead(const EngineMap &args);
  EngineReply handleReleaseStreaming(const EngineMap &args);
  EngineReply handleOpenLocalStream(const EngineMap &args);
  EngineReply handleCloseLocalStream(const EngineMap &args);
  void applyPendingStreamingWindow(Task &task);
  void onPieceFinished(Task &task, int32_t piece);
  void endStreamsOf(const std::string &taskId);
  void onStreamStorageMoved(const Task &task);

 private:
  EngineReply streamTarget(const EngineMap &args, std::shared_ptr<Task> &task, const TaskFile *&file);
  void rankStreamingWindow(Task &task, bool newWindow);
  void requestNow(Task &task, const std::vector<int32_t> &pieces, bool newWindow);
  void releaseStreamingDeadlines(Task &task);
  void setStreamInOrder(Task &task, bool inOrder);
  void wantStreamPiece(const std::string &taskId, int32_t fileIndex, int32_t piece, bool waiting);
  void updateStreamAlerts();
};

// Status, events and snapshots: the periodic check of every task and what it reports.
class StatusReporter : EnginePart {
 public:
  using EnginePart::EnginePart;
  // Seconds left at the given rate, saturated at INT32_MAX; null while nothing moves or nothing is left.
  static EngineValue etaSeconds(int64_t remainingBytes, int64_t bytesPerSecond);
  // The snapshot map of a task from what the engine last read of it; reads nothing from the library.
  static EngineMap snapshotMap(const Task &task);
  static EngineMap taskStatusReply(const Task &task);

  void tick();
  void failTask(Task &task, const std::string &code, const std::string &message);
  void emitEvent(const std::string &type, Task &task, const std::string *message, bool withSnapshot);
  void emitEvent(const std::string &type, Task &task, const std::string &message, bool withSnapshot) {
    emitEvent(type, task, &message, withSnapshot);
  }
  void refreshFileProgress(Task &task);
  void announceNow(Task &task);

 private:
  void tickTask(Task &task, int64_t now);
  std::string statusWordFor(Task &task, const lt::torrent_status &st) const;
  static int64_t selectedDownloadedBytes(const Task &task);
  static int64_t selectedTotalBytes(const Task &task);
};

struct EngineParts {
  explicit EngineParts(EngineCore &core)
      : library(core, *this),
        magnets(core, *this),
        commands(core, *this),
        storage(core, *this),
        peers(core, *this),
        transfer(core, *this),
        streaming(core, *this),
        status(core, *this) {}
  EngineParts(const EngineParts &) = delete;
  EngineParts &operator=(const EngineParts &) = delete;

  LibrarySession library;
  MetadataIntake magnets;
  TaskCommands commands;
  TaskStorage storage;
  PeerDialer peers;
  TransferSettings transfer;
  StreamingControl streaming;
  StatusReporter status;
};

}  // namespace ovra
