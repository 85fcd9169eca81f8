// Playing a file while it downloads: a window of piece deadlines at the play position (plus the file's
// head and its tail, where an MP4 keeps its index), the bytes verified ahead of a position, and the local
// stream that hands the player a file's bytes only once they are on disk.
#include <algorithm>
#include <chrono>
#include <set>

#include <libtorrent/bitfield.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/local_stream_server.h"
#include "host/torrent/task.h"

namespace ovra {

namespace engine_streaming_detail {

// The window's pieces are ranked by how soon the player needs them, and the library requests higher
// ranks first; the rest of the selection keeps its own priority (4 unless the user chose another).
// Priority 7 is not among these ranks (the library ranks a piece of priority 7 that only seeds hold like
// one of 5); it marks what comes before the library's file order, where that order is used (below).
constexpr std::uint8_t kNow = 6;     // the bytes at the play position, the file's head, its index
constexpr std::uint8_t kWindow = 5;  // the next bytes after those, the rest of the index
// From the play position, this many bytes are needed now (at least two pieces).
constexpr int64_t kNowBytes = 1024 * 1024;
// After the play position the first missing bytes are needed now: at least kNowBytes, and once data
// flows up to about two seconds of a film, what arrives in half a second. The player starts playing with
// the little it has read, and the bytes after it must come within a second or two; on a slow swarm a
// larger range would only hold back the first frame.
constexpr int64_t kAheadNowMaxBytes = 2 * 1024 * 1024;
// After those the next bytes fill the peers' queues: at least this much, or what arrives in the seconds
// the queues hold. The rest of the window keeps the selection's own priority until the range reaches it.
constexpr int64_t kNextBytes = 4 * 1024 * 1024;
constexpr std::uint8_t kLater = 4;  // the window beyond them
// While the library fetches in file order, the pieces needed out of that order (the file's head, its
// tail with the index, a waiting read) are fetched before it at the top priority.
constexpr std::uint8_t kBeforeInOrder = 7;
// After the peers' queued requests were dropped they refill within about a second; dropping them again
// meanwhile would only throw away requests made in the new order.
constexpr int64_t kRequestNowPauseMs = 1000;
// Seconds of requests each peer is kept ahead while a file streams (the library's default is 3).
constexpr int kRequestQueueSeconds = 1;
// A read that waits asks for its piece and the few after it.
constexpr int32_t kWantedRun = 4;

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const TaskFile *fileByIndex(const Task &task, int64_t index) {
  for (const auto &f : task.files) {
    if (f.fileIndex == index) return &f;
  }
  return nullptr;
}

int32_t pieceAt(const Task &task, const TaskFile &file, int64_t fileByte) {
  return static_cast<int32_t>((file.fileOffset + fileByte) / task.pieceLength);
}

// The priority a piece has from the task's file selection: the highest among the files it holds bytes of.
lt::download_priority_t selectionPriority(const Task &task, int32_t piece) {
  const int64_t begin = int64_t(piece) * task.pieceLength;
  const int64_t end = begin + task.pieceLength;
  int32_t best = 0;
  for (const auto &f : task.files) {
    if (f.size == 0 || f.fileOffset >= end || f.fileOffset + f.size <= begin || !task.isSelected(f.fileIndex)) {
      continue;
    }
    int32_t p = 4;
    if (auto it = task.filePriorities.find(f.fileIndex); it != task.filePriorities.end()) {
      p = std::clamp(it->second, 0, 7);
    }
    best = std::max(best, p);
  }
  return lt::download_priority_t(static_cast<std::uint8_t>(best));
}

// A streamed piece's priority: its rank, or the selection's own when that is higher.
lt::download_priority_t raised(const Task &task, int32_t piece, std::uint8_t rank) {
  return std::max(selectionPriority(task, piece), lt::download_priority_t(rank));
}

// The rank of a piece a read waits for: needed now, and when the library fetches in file order and the
// piece lies well beyond the next one, before that order.
std::uint8_t wantedRank(const Task &task, int32_t piece) {
  const bool soonInOrder = int64_t(piece - task.streamNextPiece) * task.pieceLength <= kAheadNowMaxBytes;
  return task.streamInOrder && (piece < task.streamNextPiece || !soonInOrder) ? kBeforeInOrder : kNow;
}

}  // namespace engine_streaming_detail

EngineReply StreamingControl::streamTarget(const EngineMap &args, std::shared_ptr<Task> &task, const TaskFile *&file) {
  task = core_.findTask(engine_args::argString(args, "taskId"));
  if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
  if (!task->hasMetadata || task->pieceLength < 1)
    return EngineReply::error(kErrMetadataFailed, texts::kMetadataNotReady);
  if (!task->torrentHandle.is_valid()) return EngineReply::error(kErrNotFound, texts::kTaskNotInSession);
  file = engine_streaming_detail::fileByIndex(*task, engine_args::argInt(args, "fileIndex", -1));
  if (!file) return EngineReply::error(kErrInvalidArgument, texts::kBadFileIndex);
  return EngineReply::success();
}

EngineReply StreamingControl::handlePrioritizeStreaming(const EngineMap &args) {
  namespace d = engine_streaming_detail;
  // A player opens a file as its download starts, before the torrent's metadata is in: the window is
  // kept and set the moment the metadata arrives, so the file's head and index come first from the start.
  if (auto early = core_.findTask(engine_args::argString(args, "taskId"));
      early && !early->hasMetadata && early->torrentHandle.is_valid()) {
    early->streamingWindowArgs = args;
    return EngineReply::success();
  }
  std::shared_ptr<Task> task;
  const TaskFile *file = nullptr;
  if (auto checked = streamTarget(args, task, file); !checked.ok) return checked;
  if (file->size <= 0) {
    releaseStreamingDeadlines(*task);
    return EngineReply::success();
  }
  task->streamingWindowArgs = args;
  const int64_t size = file->size;
  const int64_t position = std::clamp<int64_t>(engine_args::argInt(args, "positionBytes", 0), 0, size - 1);
  const int64_t lookahead = std::max<int64_t>(engine_args::argInt(args, "lookaheadBytes", 0), 1);
  const int64_t tail = std::clamp<int64_t>(engine_args::argInt(args, "tailBytes", 0), 0, size);
  const int64_t windowEnd = lookahead >= size - position ? size : position + lookahead;

  // The pieces in the order the player reads them: the piece at the position, the file's head (a
  // container is opened there), then the window and the tail in turns, the tail from its end backwards
  // (an index written last is needed whole before the first frame). The head and the end of the tail
  // are needed now; the window's pieces are ranked by how far they lie ahead (rankStreamingWindow).
  std::vector<Task::StreamPiece> order;
  std::set<int32_t> seen;
  auto add = [&](int32_t piece, std::uint8_t rank, bool ahead) {
    if (seen.insert(piece).second) order.push_back({piece, rank, ahead});
  };
  const int64_t nowBytes = std::max<int64_t>(d::kNowBytes, 2 * int64_t(task->pieceLength));
  const int32_t first = d::pieceAt(*task, *file, position);
  const int32_t last = d::pieceAt(*task, *file, windowEnd - 1);
  add(first, d::kNow, true);
  add(d::pieceAt(*task, *file, 0), d::kNow, false);
  int32_t ahead = first + 1;
  int32_t back = d::pieceAt(*task, *file, size - 1);
  const int32_t tailStart = tail > 0 ? d::pieceAt(*task, *file, size - tail) : back + 1;
  const int32_t tailNowStart = d::pieceAt(*task, *file, std::max<int64_t>(size - nowBytes, 0));
  while (ahead <= last || back >= tailStart) {
    if (back >= tailStart) {
      add(back, back >= tailNowStart ? d::kNow : d::kWindow, false);
      --back;
    }
    if (ahead <= last) {
      add(ahead, d::kWindow, true);
      ++ahead;
    }
  }
  task->streamingOrder = std::move(order);
  updateStreamAlerts();
  rankStreamingWindow(*task, true);
  return EngineReply::success();
}

// Gives the window's missing pieces their priority. Within a priority the library picks pieces in random
// order, and a piece raised later is requested behind the seconds of requests the peers already hold. So
// the pieces after the play position are ranked by how far they lie after its first missing byte: the
// first one or two MiB are needed now, the next few MiB fill the queues behind them, the rest waits. As pieces
// arrive the ranges move on, and the queues hold the bytes the player reads next rather than pieces from
// anywhere in the window. A new window (a seek) also drops the requests queued for the old one; ranking
// again as pieces arrive never does.
void StreamingControl::rankStreamingWindow(Task &task, bool newWindow) {
  namespace d = engine_streaming_detail;
  auto &h = task.torrentHandle;
  const lt::torrent_status st = h.status(lt::torrent_handle::query_pieces);
  const auto had = [&](int32_t p) {
    return st.is_seeding || (p < st.pieces.size() && st.pieces.get_bit(lt::piece_index_t(p)));
  };
  // The library's rate lags behind a transfer that has just started; the pieces of the last second
  // count as well.
  const int64_t lastSecond = int64_t(task.streamFinishedMs.size()) * task.pieceLength;
  const int64_t rate = std::max<int64_t>(st.download_payload_rate, lastSecond);
  const auto piecesOf = [&](int64_t bytes) { return (bytes + task.pieceLength - 1) / task.pieceLength; };
  const int64_t aheadNow = std::clamp<int64_t>(rate / 2, d::kNowBytes, d::kAheadNowMaxBytes);
  int64_t nowAhead = piecesOf(std::max(aheadNow, 2 * int64_t(task.pieceLength)));
  int64_t nextAhead = piecesOf(std::max(d::kNextBytes, rate * d::kRequestQueueSeconds));
  // Within a priority the library picks at random, so the pieces after the play position come in no
  // particular order and the one the player reads next can come a second after the others. When every
  // piece of the selection before the first one needed is on disk, the library's file order is the play
  // order: it fetches in that order from there, and the pieces needed elsewhere come first at the top.
  int32_t next = -1;
  for (const auto &entry : task.streamingOrder) {
    if (entry.ahead && !had(entry.piece)) {
      next = entry.piece;
      break;
    }
  }
  bool inOrder = next >= 0;
  if (inOrder) {
    const auto priorities = h.get_piece_priorities();
    for (int32_t p = 0; p < next && p < int32_t(priorities.size()); ++p) {
      if (priorities[std::size_t(p)] != lt::dont_download && !had(p)) {
        inOrder = false;
        break;
      }
    }
  }
  task.streamNextPiece = next;
  setStreamInOrder(task, inOrder);
  std::vector<std::pair<int32_t, std::uint8_t>> missing;
  for (const auto &entry : task.streamingOrder) {
    if (had(entry.piece)) continue;
    std::uint8_t rank = entry.rank;
    if (inOrder && !entry.ahead) {
      rank = d::kBeforeInOrder;
    } else if (entry.ahead) {
      if (nowAhead > 0) {
        rank = d::kNow;
        --nowAhead;
      } else if (nextAhead > 0) {
        rank = d::kWindow;
        --nextAhead;
      } else {
        rank = d::kLater;
      }
    }
    missing.emplace_back(entry.piece, rank);
  }
  std::set<int32_t> keep(task.streamWantedPieces.begin(), task.streamWantedPieces.end());
  for (const auto &entry : missing) keep.insert(entry.first);
  // The pieces of the last window that this one leaves get their selection's priority back.
  for (int32_t p : task.streamingPieces) {
    if (!keep.count(p) && !had(p)) h.piece_priority(lt::piece_index_t(p), d::selectionPriority(task, p));
    if (!keep.count(p)) task.streamingPriorities.erase(p);
  }
  const std::set<int32_t> wanted(task.streamWantedPieces.begin(), task.streamWantedPieces.end());
  std::vector<int32_t> now;
  task.streamingPieces.clear();
  for (const auto &[piece, rank] : missing) {
    // A piece a read waits for stays needed now.
    const auto priority =
        d::raised(task, piece, wanted.count(piece) ? std::max(rank, d::wantedRank(task, piece)) : rank);
    const auto value = static_cast<std::uint8_t>(priority);
    auto known = task.streamingPriorities.find(piece);
    if (newWindow || known == task.streamingPriorities.end() || known->second != value) {
      h.piece_priority(lt::piece_index_t(piece), priority);
      task.streamingPriorities[piece] = value;
    }
    task.streamingPieces.push_back(piece);
    if (rank == d::kNow) now.push_back(piece);
  }
  if (newWindow) requestNow(task, now, true);
}

// The peers hold seconds of requests queued ahead (the library keeps each peer's queue full); pieces that
// are needed now and are not among them would come only after all of those. The library drops every
// queued request once a first piece gets a deadline; the deadline is taken back at once, so the queues
// refill straight away in priority order, the pieces needed now first. (A deadline left in place would
// hold each peer to one request at a time until the library's next once-a-second pass.)
void StreamingControl::requestNow(Task &task, const std::vector<int32_t> &pieces, bool newWindow) {
  if (pieces.empty()) return;
  auto &h = task.torrentHandle;
  std::set<int32_t> coming;
  for (const auto &partial : h.get_download_queue()) coming.insert(static_cast<int32_t>(partial.piece_index));
  auto missing = std::find_if(pieces.begin(), pieces.end(), [&](int32_t p) { return !coming.count(p); });
  if (missing == pieces.end()) return;
  const int64_t now = engine_streaming_detail::steadyMs();
  // A new window (a seek) always does: the queues were filled for the old one.
  if (!newWindow && task.streamRequestsDroppedMs > 0 &&
      now - task.streamRequestsDroppedMs < engine_streaming_detail::kRequestNowPauseMs) {
    return;
  }
  task.streamRequestsDroppedMs = now;
  const lt::download_priority_t priority = h.piece_priority(lt::piece_index_t(*missing));
  h.set_piece_deadline(lt::piece_index_t(*missing), 0);
  h.reset_piece_deadline(lt::piece_index_t(*missing));
  h.piece_priority(lt::piece_index_t(*missing), priority);
}

// The library's file order, for a stream while it fits (the task's own choice of it stays).
void StreamingControl::setStreamInOrder(Task &task, bool inOrder) {
  task.streamInOrder = inOrder;
  if (!task.torrentHandle.is_valid()) return;
  auto &h = task.torrentHandle;
  const bool wanted = inOrder || task.sequentialDownload;
  if (bool(h.flags() & lt::torrent_flags::sequential_download) == wanted) return;
  if (wanted)
    h.set_flags(lt::torrent_flags::sequential_download);
  else
    h.unset_flags(lt::torrent_flags::sequential_download);
}

void StreamingControl::applyPendingStreamingWindow(Task &task) {
  if (task.streamingWindowArgs.empty() || !task.hasMetadata) return;
  const EngineMap args = task.streamingWindowArgs;
  const EngineReply applied = handlePrioritizeStreaming(args);
  if (!applied.ok) core_.log("streaming window of " + task.id + " not set: " + applied.message);
}

void StreamingControl::releaseStreamingDeadlines(Task &task) {
  namespace d = engine_streaming_detail;
  task.streamingWindowArgs.clear();
  if (task.streamInOrder) setStreamInOrder(task, false);
  if (task.streamingPieces.empty() && task.streamWantedPieces.empty()) return;
  if (task.torrentHandle.is_valid()) {
    auto &h = task.torrentHandle;
    // The raised pieces get the selection's own priorities back.
    for (const auto *list : {&task.streamingPieces, &task.streamWantedPieces}) {
      for (int32_t p : *list) h.piece_priority(lt::piece_index_t(p), d::selectionPriority(task, p));
    }
  }
  task.streamingPieces.clear();
  task.streamWantedPieces.clear();
  task.streamingOrder.clear();
  task.streamingPriorities.clear();
  task.streamFinishedMs.clear();
}

EngineReply StreamingControl::handleReleaseStreaming(const EngineMap &args) {
  auto task = core_.findTask(engine_args::argString(args, "taskId"));
  if (task) releaseStreamingDeadlines(*task);
  updateStreamAlerts();
  return EngineReply::success();
}

EngineReply StreamingControl::handleStreamBufferAhead(const EngineMap &args) {
  namespace d = engine_streaming_detail;
  std::shared_ptr<Task> task;
  const TaskFile *file = nullptr;
  if (auto checked = streamTarget(args, task, file); !checked.ok) return checked;
  const int64_t maxBytes = std::max<int64_t>(engine_args::argInt(args, "maxBytes", 1), 1);
  int64_t at = std::clamp<int64_t>(engine_args::argInt(args, "positionBytes", 0), 0, file->size);
  const lt::torrent_status st = task->torrentHandle.status(lt::torrent_handle::query_pieces);
  auto verified = [&](int32_t piece) {
    if (st.is_seeding) return true;
    return piece >= 0 && piece < st.pieces.size() && st.pieces.get_bit(lt::piece_index_t(piece));
  };
  int64_t bytes = 0;
  while (at < file->size && bytes < maxBytes) {
    const int32_t piece = d::pieceAt(*task, *file, at);
    if (!verified(piece)) break;
    const int64_t pieceEnd = std::min(file->size, int64_t(piece + 1) * task->pieceLength - file->fileOffset);
    bytes += pieceEnd - at;
    at = pieceEnd;
  }
  return EngineReply::success(EngineMap{{"bufferAheadBytes", std::min(bytes, maxBytes)}});
}

EngineReply StreamingControl::handleOpenLocalStream(const EngineMap &args) {
  std::shared_ptr<Task> task;
  const TaskFile *file = nullptr;
  if (auto checked = streamTarget(args, task, file); !checked.ok) return checked;
  if (engine_paths::containedJoin(task->storagePath, file->path).empty()) {
    return EngineReply::error(kErrNativeFailure, texts::kStreamFileMissing);
  }
  if (!core_.streamServer) {
    auto server = std::make_unique<LocalStreamServer>(
        [this](const std::string &taskId, int32_t fileIndex, int32_t piece, bool waiting) {
          core_.post([this, taskId, fileIndex, piece, waiting] { wantStreamPiece(taskId, fileIndex, piece, waiting); });
        });
    std::string why;
    if (!server->start(why)) return EngineReply::error(kErrNativeFailure, texts::kStreamServerFailed + why);
    core_.streamServer = std::move(server);
    core_.log("local stream server listening on 127.0.0.1:" + std::to_string(core_.streamServer->port()));
  }
  // Piece alerts first, then the pieces already there: none can slip between the two.
  if (!core_.pieceAlertsOn) {
    lt::settings_pack pack;
    pack.set_int(
        lt::settings_pack::alert_mask,
        static_cast<int>(static_cast<std::uint32_t>(LibrarySession::alertMask() | lt::alert_category::piece_progress)));
    core_.session->apply_settings(std::move(pack));
    core_.pieceAlertsOn = true;
  }
  auto &h = task->torrentHandle;
  const lt::torrent_status st = h.status(lt::torrent_handle::query_pieces);
  LocalStreamFile stream;
  stream.taskId = task->id;
  stream.fileIndex = file->fileIndex;
  stream.folder = task->storagePath;
  stream.relativePath = file->path;
  stream.size = file->size;
  stream.offsetInTorrent = file->fileOffset;
  stream.pieceLength = task->pieceLength;
  stream.have.assign(static_cast<std::size_t>(task->pieceCount), st.is_seeding);
  for (int32_t p = 0; p < task->pieceCount && p < st.pieces.size(); ++p) {
    if (st.pieces.get_bit(lt::piece_index_t(p))) stream.have[static_cast<std::size_t>(p)] = true;
  }
  if (auto info = h.torrent_file()) {
    stream.torrentSize = info->total_size();
    if (info->info_hashes().has_v1()) {
      stream.pieceHashes.reserve(static_cast<std::size_t>(task->pieceCount));
      for (int32_t p = 0; p < task->pieceCount; ++p) {
        const auto hash = info->hash_for_piece(lt::piece_index_t(p));
        stream.pieceHashes.emplace_back(hash.data(), hash.size());
      }
    }
  }
  const std::string token = core_.streamServer->open(std::move(stream));
  const std::string url = "http://127.0.0.1:" + std::to_string(core_.streamServer->port()) + "/stream/" + token;
  return EngineReply::success(
      EngineMap{{"streamUrl", url}, {"streamToken", token}, {"fileSizeBytes", int64_t{file->size}}});
}

EngineReply StreamingControl::handleCloseLocalStream(const EngineMap &args) {
  if (core_.streamServer) {
    core_.streamServer->close(engine_args::argString(args, "streamToken"));
    updateStreamAlerts();
  }
  return EngineReply::success();
}

void StreamingControl::wantStreamPiece(const std::string &taskId, int32_t fileIndex, int32_t piece, bool waiting) {
  namespace d = engine_streaming_detail;
  auto task = core_.findTask(taskId);
  if (!task || !task->hasMetadata || !task->torrentHandle.is_valid()) return;
  const TaskFile *file = d::fileByIndex(*task, fileIndex);
  if (!file || file->size <= 0) return;
  auto &wanted = task->streamWantedPieces;
  // Reads inside the window wait as planned; one outside it (a seek the window has not followed yet)
  // is worth a line.
  const auto &window = task->streamingPieces;
  if (waiting && std::find(wanted.begin(), wanted.end(), piece) == wanted.end() &&
      std::find(window.begin(), window.end(), piece) == window.end()) {
    core_.log("stream read waits for piece " + std::to_string(piece) + " of " + taskId);
  }
  // The piece the read waits for and the few after it are needed now; none beyond the file, whose
  // neighbours may not be selected at all.
  const int32_t lastOfFile = d::pieceAt(*task, *file, file->size - 1);
  auto &h = task->torrentHandle;
  for (int32_t p = piece; p < piece + d::kWantedRun && p <= lastOfFile; ++p) {
    const auto rank = d::wantedRank(*task, p);
    // Only ever raised: the window may rank these higher already.
    const auto current = h.piece_priority(lt::piece_index_t(p));
    h.piece_priority(lt::piece_index_t(p), std::max(current, d::raised(*task, p, rank)));
    if (std::find(wanted.begin(), wanted.end(), p) == wanted.end()) wanted.push_back(p);
  }
  updateStreamAlerts();
  if (waiting) requestNow(*task, {piece}, false);
}

void StreamingControl::onPieceFinished(Task &task, int32_t piece) {
  // Waiting reads first: ranking the window again asks the library for the task's pieces.
  if (core_.streamServer) core_.streamServer->pieceFinished(task.id, piece);
  auto &wanted = task.streamWantedPieces;
  wanted.erase(std::remove(wanted.begin(), wanted.end(), piece), wanted.end());
  task.streamingPriorities.erase(piece);
  auto &finished = task.streamFinishedMs;
  const int64_t now = engine_streaming_detail::steadyMs();
  finished.erase(std::remove_if(finished.begin(), finished.end(), [now](int64_t at) { return now - at >= 1000; }),
                 finished.end());
  finished.push_back(now);
  const auto &window = task.streamingPieces;
  if (!task.streamingWindowArgs.empty() && task.hasMetadata && task.torrentHandle.is_valid() &&
      std::find(window.begin(), window.end(), piece) != window.end()) {
    rankStreamingWindow(task, false);
  }
}

void StreamingControl::endStreamsOf(const std::string &taskId) {
  if (!core_.streamServer) return;
  core_.streamServer->closeTask(taskId);
  updateStreamAlerts();
}

void StreamingControl::onStreamStorageMoved(const Task &task) {
  if (core_.streamServer) core_.streamServer->relocateTask(task.id, task.storagePath);
}

void StreamingControl::updateStreamAlerts() {
  namespace d = engine_streaming_detail;
  if (!core_.session) return;
  const bool serving = core_.streamServer && core_.streamServer->servesAny();
  bool windows = false;
  for (const auto &[id, task] : core_.tasks) {
    if (!task->streamingWindowArgs.empty() || !task->streamWantedPieces.empty()) windows = true;
  }
  lt::settings_pack pack;
  bool changed = false;
  if (serving != core_.pieceAlertsOn) {
    changed = true;
    lt::alert_category_t mask = LibrarySession::alertMask();
    if (serving) mask |= lt::alert_category::piece_progress;
    pack.set_int(lt::settings_pack::alert_mask, static_cast<int>(static_cast<std::uint32_t>(mask)));
    core_.pieceAlertsOn = serving;
  }
  // A fast peer is otherwise asked for runs of whole pieces around the one picked, and the run reaches
  // back before it: after a seek it would bring seconds of bytes before the play position first.
  // And each peer is kept a few seconds of requests ahead; a piece that becomes urgent is requested
  // behind all of them. While streaming the queues hold about a second.
  const lt::settings_pack defaults = lt::default_settings();
  const lt::settings_pack current = core_.session->get_settings();
  for (const auto &[name, streaming] : {std::pair{lt::settings_pack::whole_pieces_threshold, 0},
                                        std::pair{lt::settings_pack::request_queue_time, d::kRequestQueueSeconds}}) {
    const int wanted = windows ? streaming : defaults.get_int(name);
    if (current.get_int(name) != wanted) {
      pack.set_int(name, wanted);
      changed = true;
    }
  }
  if (changed) core_.session->apply_settings(std::move(pack));
}

}  // namespace ovra
