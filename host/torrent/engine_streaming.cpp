// Playing a file while it downloads: a window of piece deadlines at the play position (plus the file's
// head and its tail, where an MP4 keeps its index), the bytes verified ahead of a position, and the local
// stream that hands the player a file's bytes only once they are on disk.
#include <algorithm>
#include <set>

#include <libtorrent/bitfield.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "host/torrent/download_engine.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/local_stream_server.h"
#include "host/torrent/task.h"

namespace ovra {

namespace engine_streaming_detail {

// Deadlines rise by this much from one piece to the next, so the library fetches the piece at the play
// position first, then the file's head and tail, then the window in play order.
constexpr int kDeadlineStepMs = 40;
// A read that waits asks for its piece and the few after it, which it will want next.
constexpr int32_t kWantedRun = 4;
// The pieces of a window that get deadlines: at least this many, and at least this many bytes' worth.
constexpr int64_t kCriticalPieces = 4;
constexpr int64_t kCriticalBytes = 1024 * 1024;
const lt::download_priority_t kWindowPriority{6};

const TaskFile* fileByIndex(const Task& task, int64_t index)
{
    for (const auto& f : task.files) {
        if (f.fileIndex == index) return &f;
    }
    return nullptr;
}

int32_t pieceAt(const Task& task, const TaskFile& file, int64_t fileByte)
{
    return static_cast<int32_t>((file.fileOffset + fileByte) / task.pieceLength);
}

// The priority a piece has from the task's file selection: the highest among the files it holds bytes of.
lt::download_priority_t selectionPriority(const Task& task, int32_t piece)
{
    const int64_t begin = int64_t(piece) * task.pieceLength;
    const int64_t end = begin + task.pieceLength;
    int32_t best = 0;
    for (const auto& f : task.files) {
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

}  // namespace engine_streaming_detail

EngineReply DownloadEngine::streamTarget(const EngineMap& args, std::shared_ptr<Task>& task, const TaskFile*& file)
{
    task = findTask(argString(args, "taskId"));
    if (!task) return EngineReply::error(kErrNotFound, texts::kTaskMissing);
    if (!task->hasMetadata || task->pieceLength < 1) return EngineReply::error(kErrMetadataFailed, texts::kMetadataNotReady);
    if (!task->torrentHandle.is_valid()) return EngineReply::error(kErrNotFound, texts::kTaskNotInSession);
    file = engine_streaming_detail::fileByIndex(*task, argInt(args, "fileIndex", -1));
    if (!file) return EngineReply::error(kErrInvalidArgument, texts::kBadFileIndex);
    return EngineReply::success();
}

EngineReply DownloadEngine::handlePrioritizeStreaming(const EngineMap& args)
{
    namespace d = engine_streaming_detail;
    // A player opens a file as its download starts, before the torrent's metadata is in: the window is
    // kept and set the moment the metadata arrives, so the file's head and index come first from the start.
    if (auto early = findTask(argString(args, "taskId")); early && !early->hasMetadata && early->torrentHandle.is_valid()) {
        early->streamingWindowArgs = args;
        return EngineReply::success();
    }
    std::shared_ptr<Task> task;
    const TaskFile* file = nullptr;
    if (auto checked = streamTarget(args, task, file); !checked.ok) return checked;
    if (file->size <= 0) {
        releaseStreamingDeadlines(*task);
        return EngineReply::success();
    }
    task->streamingWindowArgs = args;
    const int64_t size = file->size;
    const int64_t position = std::clamp<int64_t>(argInt(args, "positionBytes", 0), 0, size - 1);
    const int64_t lookahead = std::max<int64_t>(argInt(args, "lookaheadBytes", 0), 1);
    const int64_t tail = std::clamp<int64_t>(argInt(args, "tailBytes", 0), 0, size);
    const int64_t windowEnd = lookahead >= size - position ? size : position + lookahead;

    std::vector<int32_t> order;
    std::set<int32_t> seen;
    auto add = [&](int32_t piece) {
        if (seen.insert(piece).second) order.push_back(piece);
    };
    const int32_t first = d::pieceAt(*task, *file, position);
    const int32_t last = d::pieceAt(*task, *file, windowEnd - 1);
    add(first);
    add(d::pieceAt(*task, *file, 0));
    // Then the window and the tail in turns, the tail from its end backwards: an index written last ends
    // there and is needed whole before the first frame, and so are the bytes at the play position.
    int32_t ahead = first + 1;
    int32_t back = d::pieceAt(*task, *file, size - 1);
    const int32_t tailStart = tail > 0 ? d::pieceAt(*task, *file, size - tail) : back + 1;
    while (ahead <= last || back >= tailStart) {
        if (back >= tailStart) add(back--);
        if (ahead <= last) add(ahead++);
    }
    // Pieces already verified need nothing; of the rest only the first ones get deadlines, which lift
    // them to the top priority: were the whole window there, the library would fetch it in any order and
    // the piece at the play position could come last.
    const lt::torrent_status st = task->torrentHandle.status(lt::torrent_handle::query_pieces);
    std::vector<int32_t> missing;
    for (int32_t p : order) {
        const bool had = st.is_seeding || (p < st.pieces.size() && st.pieces.get_bit(lt::piece_index_t(p)));
        if (!had) missing.push_back(p);
    }
    const std::size_t critical = static_cast<std::size_t>(
        std::max<int64_t>(d::kCriticalPieces, d::kCriticalBytes / std::max<int64_t>(task->pieceLength, 1)));
    setStreamingDeadlines(*task, missing, std::min(critical, missing.size()));
    return EngineReply::success();
}

void DownloadEngine::setStreamingDeadlines(Task& task, const std::vector<int32_t>& pieces, std::size_t critical)
{
    namespace d = engine_streaming_detail;
    auto& h = task.torrentHandle;
    const std::set<int32_t> keep(pieces.begin(), pieces.end());
    // All deadlines go first: the library cancels the requests queued for other pieces when it is given
    // its first deadline, so a jump waits only for what is already on the wire, not for seconds of
    // requests for pieces nobody plays now.
    h.clear_piece_deadlines();
    for (const auto* list : {&task.streamingPieces, &task.streamWantedPieces}) {
        for (int32_t p : *list) {
            if (!keep.count(p)) h.piece_priority(lt::piece_index_t(p), d::selectionPriority(task, p));
        }
    }
    int deadline = 0;
    for (std::size_t i = 0; i < critical; ++i) {
        h.set_piece_deadline(lt::piece_index_t(pieces[i]), deadline);
        deadline += d::kDeadlineStepMs;
    }
    // The rest of the window comes before the other pieces, after the critical ones.
    for (std::size_t i = critical; i < pieces.size(); ++i) {
        const auto own = d::selectionPriority(task, pieces[i]);
        h.piece_priority(lt::piece_index_t(pieces[i]), std::max(own, d::kWindowPriority));
    }
    task.streamingPieces = pieces;
    task.streamWantedPieces.clear();
}

void DownloadEngine::applyPendingStreamingWindow(Task& task)
{
    if (task.streamingWindowArgs.empty() || !task.hasMetadata) return;
    const EngineMap args = task.streamingWindowArgs;
    const EngineReply applied = handlePrioritizeStreaming(args);
    if (!applied.ok) log("streaming window of " + task.id + " not set: " + applied.message);
}

void DownloadEngine::releaseStreamingDeadlines(Task& task)
{
    namespace d = engine_streaming_detail;
    task.streamingWindowArgs.clear();
    if (task.streamingPieces.empty() && task.streamWantedPieces.empty()) return;
    if (task.torrentHandle.is_valid()) {
        auto& h = task.torrentHandle;
        h.clear_piece_deadlines();
        // Deadlines raised their pieces to the top priority; the selection's own priorities come back.
        for (const auto* list : {&task.streamingPieces, &task.streamWantedPieces}) {
            for (int32_t p : *list) h.piece_priority(lt::piece_index_t(p), d::selectionPriority(task, p));
        }
    }
    task.streamingPieces.clear();
    task.streamWantedPieces.clear();
}

EngineReply DownloadEngine::handleReleaseStreaming(const EngineMap& args)
{
    auto task = findTask(argString(args, "taskId"));
    if (task) releaseStreamingDeadlines(*task);
    return EngineReply::success();
}

EngineReply DownloadEngine::handleStreamBufferAhead(const EngineMap& args)
{
    namespace d = engine_streaming_detail;
    std::shared_ptr<Task> task;
    const TaskFile* file = nullptr;
    if (auto checked = streamTarget(args, task, file); !checked.ok) return checked;
    const int64_t maxBytes = std::max<int64_t>(argInt(args, "maxBytes", 1), 1);
    int64_t at = std::clamp<int64_t>(argInt(args, "positionBytes", 0), 0, file->size);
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

EngineReply DownloadEngine::handleOpenLocalStream(const EngineMap& args)
{
    std::shared_ptr<Task> task;
    const TaskFile* file = nullptr;
    if (auto checked = streamTarget(args, task, file); !checked.ok) return checked;
    if (engine_paths::containedJoin(task->storagePath, file->path).empty()) {
        return EngineReply::error(kErrNativeFailure, texts::kStreamFileMissing);
    }
    if (!streamServer_) {
        auto server = std::make_unique<LocalStreamServer>([this](const std::string& taskId, int32_t piece) {
            post([this, taskId, piece] { wantStreamPiece(taskId, piece); });
        });
        std::string why;
        if (!server->start(why)) return EngineReply::error(kErrNativeFailure, texts::kStreamServerFailed + why);
        streamServer_ = std::move(server);
        log("local stream server listening on 127.0.0.1:" + std::to_string(streamServer_->port()));
    }
    // Piece alerts first, then the pieces already there: none can slip between the two.
    if (!pieceAlertsOn_) {
        lt::settings_pack pack;
        pack.set_int(lt::settings_pack::alert_mask,
                     static_cast<int>(static_cast<std::uint32_t>(alertMask() | lt::alert_category::piece_progress)));
        session_->apply_settings(std::move(pack));
        pieceAlertsOn_ = true;
    }
    auto& h = task->torrentHandle;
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
    const std::string token = streamServer_->open(std::move(stream));
    const std::string url = "http://127.0.0.1:" + std::to_string(streamServer_->port()) + "/stream/" + token;
    return EngineReply::success(
        EngineMap{{"streamUrl", url}, {"streamToken", token}, {"fileSizeBytes", int64_t{file->size}}});
}

EngineReply DownloadEngine::handleCloseLocalStream(const EngineMap& args)
{
    if (streamServer_) {
        streamServer_->close(argString(args, "streamToken"));
        updateStreamAlerts();
    }
    return EngineReply::success();
}

void DownloadEngine::wantStreamPiece(const std::string& taskId, int32_t piece)
{
    namespace d = engine_streaming_detail;
    auto task = findTask(taskId);
    if (!task || !task->hasMetadata || !task->torrentHandle.is_valid()) return;
    auto& wanted = task->streamWantedPieces;
    // Reads inside the window wait as planned; one outside it (a seek the window has not followed yet)
    // is worth a line.
    const auto& window = task->streamingPieces;
    if (std::find(wanted.begin(), wanted.end(), piece) == wanted.end() &&
        std::find(window.begin(), window.end(), piece) == window.end()) {
        log("stream read waits for piece " + std::to_string(piece) + " of " + taskId);
    }
    int deadline = 0;
    for (int32_t p = piece; p < piece + d::kWantedRun && p < task->pieceCount; ++p) {
        if (std::find(wanted.begin(), wanted.end(), p) != wanted.end()) continue;
        task->torrentHandle.set_piece_deadline(lt::piece_index_t(p), deadline);
        deadline += d::kDeadlineStepMs;
        wanted.push_back(p);
    }
}

void DownloadEngine::onPieceFinished(Task& task, int32_t piece)
{
    if (streamServer_) streamServer_->pieceFinished(task.id, piece);
}

void DownloadEngine::endStreamsOf(const std::string& taskId)
{
    if (!streamServer_) return;
    streamServer_->closeTask(taskId);
    updateStreamAlerts();
}

void DownloadEngine::onStreamStorageMoved(const Task& task)
{
    if (streamServer_) streamServer_->relocateTask(task.id, task.storagePath);
}

void DownloadEngine::updateStreamAlerts()
{
    const bool wanted = streamServer_ && streamServer_->servesAny();
    if (wanted == pieceAlertsOn_ || !session_) return;
    lt::alert_category_t mask = alertMask();
    if (wanted) mask |= lt::alert_category::piece_progress;
    lt::settings_pack pack;
    pack.set_int(lt::settings_pack::alert_mask, static_cast<int>(static_cast<std::uint32_t>(mask)));
    session_->apply_settings(std::move(pack));
    pieceAlertsOn_ = wanted;
}

}  // namespace ovra
