#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <libtorrent/socket.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "embedding/torrent_protocol.h"
#include "host/torrent/engine_types.h"

namespace ovra {

// The engine's own record lives in a namespace of its own: the app module has a download-task record of
// the same short name, and tests link both into one program.
namespace engine_detail {

// One torrent known to the engine, keyed by its info-hash text. Only the worker thread touches it.
struct Task {
  std::string id;
  std::string infoHash;
  std::string magnet;
  std::string savePath;
  std::string storagePath;
  std::string name;
  std::string status = task_status::kParsing;
  std::string errorCode;
  std::string errorMessage;
  bool hasMetadata = false;
  bool downloadRequested = false;
  bool sharing = false;
  bool pausedByUser = false;
  bool movingStorage = false;
  bool recheckPending = false;
  bool completedNotified = false;
  bool sequentialDownload = false;
  // Once a selection was given (addTask, seedTask, setFilePriority) an empty selection means "no file";
  // otherwise pausing the last chosen file and resuming would fetch files the user never chose.
  bool explicitSelection = false;
  // setFilePriority changed the selection: the next check reports the task even when its status stays.
  // A file taken back into a finished torrent may be whole already, and no transfer would tell.
  bool selectionChanged = false;
  int64_t lastProgressEventMs = 0;
  int64_t moveStartedMs = 0;
  // A first-time recheck waits until the library confirmed the new file priorities: checked while the
  // torrent still wanted nothing, it would end "finished" and never look for its seeds again.
  bool recheckAfterPriorities = false;
  // The library confirmed them; the recheck may still wait for the library's own check to end.
  bool prioritiesConfirmed = false;
  int64_t recheckRequestedMs = 0;
  // When file priorities were last sent to the library: changes take a moment to land there.
  int64_t prioritiesSentMs = 0;
  // Since when the library has called the torrent finished while a chosen file still lacks data, and
  // when the engine last rechecked it for that.
  int64_t heldFinishedSinceMs = 0;
  int64_t heldFinishedRecheckMs = 0;
  // Whether any of the torrent's files lay in its folder before its first selection was applied. The
  // library then creates the chosen files at full (sparse) size, so a check afterwards would hash the
  // whole torrent's worth of zeros; with nothing there before, the first recheck has nothing to find.
  bool dataBeforeFirstSelection = true;
  // Times the library stopped the torrent because its v1 and v2 hashes disagreed and the engine
  // answered with a full recheck instead of failing the task.
  int32_t hashDisagreementRechecks = 0;
  int64_t totalSize = 0;
  int32_t fileCount = 0;
  int32_t pieceLength = 0;
  int32_t pieceCount = 0;
  int32_t activePeers = 0;
  int32_t activeSeeds = 0;
  int32_t dhtNodes = 0;
  int64_t downloadRate = 0;
  int64_t uploadRate = 0;
  // Peers this task dialled and reached (the link's own x.pe peers first), oldest first, capped. When the
  // engine pauses the torrent, or a peer drops it, the library keeps the peer but will not dial it again
  // for its whole reconnect time (a minute); on a swarm with no tracker or DHT these are the only peers
  // there are. They are dialled again when the task needs them.
  std::vector<lt::tcp::endpoint> knownPeers;
  // knownPeers changed since they were last kept on disk for a later session.
  bool knownPeersChanged = false;
  int64_t lastPeerRecordMs = 0;
  // While the task wants data and has no connection at all: since when, when to dial again, and the
  // pause before the next try after that (it grows while the task stays starved).
  int64_t starvedSinceMs = 0;
  int64_t nextStarvedRedialMs = 0;
  int64_t starvedRedialDelayMs = 0;
  // Pieces raised for playing while downloading: the last requested window (in play order) and the
  // pieces the local stream's reads asked for since (dropped from the list once verified).
  std::vector<int32_t> streamingPieces;
  std::vector<int32_t> streamWantedPieces;
  // The window's pieces in play order with their rank; `ahead` marks those after the play position,
  // whose first missing ones are needed next. The priority each streamed piece was last given.
  struct StreamPiece {
    int32_t piece = 0;
    std::uint8_t rank = 0;
    bool ahead = false;
  };
  std::vector<StreamPiece> streamingOrder;
  std::map<int32_t, std::uint8_t> streamingPriorities;
  // When the task's last pieces were verified while a file streams (the last second's worth).
  std::vector<int64_t> streamFinishedMs;
  // When the peers' queued requests were last dropped for pieces needed now.
  int64_t streamRequestsDroppedMs = 0;
  // True while the first piece the streamed file needs next is also the first the selection lacks: the
  // library then fetches in file order (the first pieces needed first), the file's head and index ahead.
  bool streamInOrder = false;
  int32_t streamNextPiece = -1;  // the first piece the file needs after the play position
  // The arguments of the last window asked for: one asked before the metadata was in is set when it
  // arrives, and a check of the local data (which forgets deadlines) is followed by setting it again.
  EngineMap streamingWindowArgs;
  std::vector<int32_t> selectedFileIndexes;
  std::map<int32_t, int32_t> filePriorities;
  std::vector<TaskFile> files;
  std::vector<int64_t> fileProgress;
  lt::torrent_handle torrentHandle;

  bool isSelected(int32_t fileIndex) const;
  int64_t doneBytes(int32_t fileIndex) const;
  // The file's done bytes within 0 and its size: what snapshots report.
  int64_t fileDoneBytes(const TaskFile &file) const;
};

}  // namespace engine_detail

using engine_detail::Task;

}  // namespace ovra

namespace ovra {
// Lower-case hex of the version-1 hash when present, else of the version-2 hash, else empty.
std::string infoHashText(const lt::info_hash_t &hashes);
}  // namespace ovra
