#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/socket.hpp>

#include "embedding/repeat_summary.h"
#include "host/torrent/engine_types.h"

namespace ovra {

namespace engine_detail {
struct Task;
}
using engine_detail::Task;
class LocalStreamServer;

// Owns the BitTorrent session and every task. One worker thread runs it: the UI thread only enqueues
// jobs; the worker answers each with exactly one reply and reports everything else as events.
class DownloadEngine {
public:
    explicit DownloadEngine(EngineEventFn eventCallback, EngineOptions options = EngineOptions::production());
    ~DownloadEngine();
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    // UI thread.
    void start();
    void stop();
    // Any thread.
    void enqueue(std::string method, EngineMap arguments, EngineReplyFn reply);
    // Any thread: runs work on the worker at its next cycle (the local stream server hands requests over so).
    void post(std::function<void()> work);

    // Argument readers with the protocol's coercions.
    static std::string argString(const EngineMap& args, const std::string& name, const std::string& def = {});
    static int64_t argInt(const EngineMap& args, const std::string& name, int64_t def);
    static bool argBool(const EngineMap& args, const std::string& name, bool def);
    static std::vector<int32_t> argIntList(const EngineMap& args, const std::string& name);
    static std::map<int32_t, int32_t> argPriorityMap(const EngineMap& args, const std::string& name);

    static const std::vector<std::string>& builtInTrackers();
    // The alert categories the session posts: those of the alerts the engine acts on, nothing more.
    static lt::alert_category_t alertMask();

    // Seconds left at the given rate, saturated at INT32_MAX; null while nothing moves or nothing is left.
    static EngineValue etaSeconds(int64_t remainingBytes, int64_t bytesPerSecond);
    // The snapshot map of a task from what the engine last read of it; reads nothing from the library.
    static EngineMap snapshotMap(const Task& task);

private:
    // Worker loop and dispatch.
    void run();
    EngineReply dispatch(const EngineJob& job);
    EngineReply dispatchByName(const std::string& method, const EngineMap& args);
    // The method table: the handler of a call answered at once, or none for a name the engine does not know.
    using MethodHandler = EngineReply (DownloadEngine::*)(const EngineMap& args);
    static MethodHandler handlerFor(std::string_view method);
    bool ensureSession();
    void closeSession();
    void answerMetadataWaits();
    void pumpAlerts();
    void addMetadataWait(const EngineMap& args, EngineReplyFn reply);
    void checkMetadataWaits();
    std::shared_ptr<Task> findTask(const std::string& id) const;
    std::string taskIdOf(const lt::torrent_handle& handle) const;
    int64_t nowMs() const;
    void log(const std::string& line) const;
    // The library's own errors repeat while offline (every tracker and DHT lookup fails again and again):
    // the first of each kind is logged, then one count a minute.
    void logLibrary(std::string kind, std::string line);
    void flushLibraryLog(bool all);

    // Session settings.
    void applySessionSetting(int name, int value);
    void applySessionSetting(int name, bool value);

    // Magnets, metadata and trackers.
    EngineReply handleAddMagnet(const EngineMap& args);
    // The files a download wants from the moment its metadata is in, given when the torrent is added for it.
    struct FirstSelection {
        std::vector<std::uint8_t> priorities;  // by file index
        bool othersWanted = false;             // files past the list: wanted (no selection given) or not
    };
    static FirstSelection firstSelectionOf(const EngineMap& args);
    EngineReply addMagnetTask(const std::string& magnet, int64_t budgetMs, bool share, const std::string& folder,
                              const FirstSelection* first = nullptr);
    EngineReply parseMagnetId(const std::string& magnet, lt::add_torrent_params& params, std::string& id) const;
    void trackerListForNewTask(lt::add_torrent_params& params) const;
    void addMissingTrackers(Task& task);
    void onMetadataReceived(Task& task);
    void applySelection(Task& task);
    EngineReply handleGetFiles(const EngineMap& args);
    EngineReply handleParseDiagnostics(const EngineMap& args);

    // Download tasks.
    EngineReply handleAddTask(const EngineMap& args);
    EngineReply handleResumeTask(const EngineMap& args);
    EngineReply handlePauseTask(const EngineMap& args);
    EngineReply handleRecheckTask(const EngineMap& args);
    EngineReply handleRemoveTask(const EngineMap& args);
    EngineReply handleGetTaskSnapshot(const EngineMap& args);
    EngineReply engineStatus() const;
    EngineReply handleEngineStatus(const EngineMap& args);
    void moveToDownloadPath(Task& task);
    bool startStorageMove(Task& task);
    void onStorageMoved(Task& task, const std::string& path);
    void becomeDownloadOfFile(Task& task, int32_t fileIndex);
    void clearTaskError(Task& task);
    bool applySelectionHoldingFirstCheck(Task& task);
    bool consumeRecheckPending(Task& task);
    void runDeferredRecheck(Task& task);
    bool anyFileOnDisk(const Task& task) const;
    bool recheckAfterHashDisagreement(Task& task, const lt::error_code& error);

    // Peers a task knew, dialled again after a pause, a move or completion.
    void rememberPeer(Task& task, const lt::tcp::endpoint& peer);
    // The peers an earlier session of the engine kept for this torrent, added to those it knows now; and
    // the peers it knows now, kept for a later session when they changed.
    void recallStoredPeers(Task& task);
    void storeKnownPeers(Task& task);
    void rememberConnectedPeers(Task& task);
    void redialKnownPeers(Task& task);
    void resumeWithKnownPeers(Task& task);
    void redialWhileStarved(Task& task, const lt::torrent_status& st, int64_t now);

    // Seeding.
    EngineReply handleSeedTask(const EngineMap& args);
    EngineReply handleUnseedTask(const EngineMap& args);

    // Priorities, limits and peer settings.
    EngineReply handleSetFilePriority(const EngineMap& args);
    EngineReply handleSetPiecePriority(const EngineMap& args);
    EngineReply handleSetTransferLimits(const EngineMap& args);
    EngineReply handleSetSessionUploadLimit(const EngineMap& args);
    EngineReply handleSetPeerTransportUtp(const EngineMap& args);
    EngineReply handleSetPeerDiscovery(const EngineMap& args);
    EngineReply handleReannounce(const EngineMap& args);

    // Playing while downloading: piece deadlines around the play position, bytes ready ahead of it, and
    // the local stream that serves a file as it arrives.
    EngineReply handlePrioritizeStreaming(const EngineMap& args);
    EngineReply handleStreamBufferAhead(const EngineMap& args);
    EngineReply handleReleaseStreaming(const EngineMap& args);
    EngineReply handleOpenLocalStream(const EngineMap& args);
    EngineReply handleCloseLocalStream(const EngineMap& args);
    EngineReply streamTarget(const EngineMap& args, std::shared_ptr<Task>& task, const TaskFile*& file);
    void setStreamingWindow(Task& task, const std::vector<std::pair<int32_t, std::uint8_t>>& pieces);
    void requestNow(Task& task, const std::vector<int32_t>& pieces, bool newWindow);
    void applyPendingStreamingWindow(Task& task);
    void releaseStreamingDeadlines(Task& task);
    void wantStreamPiece(const std::string& taskId, int32_t fileIndex, int32_t piece, bool waiting);
    void onPieceFinished(Task& task, int32_t piece);
    void endStreamsOf(const std::string& taskId);
    void onStreamStorageMoved(const Task& task);
    void updateStreamAlerts();

    // Status, events and snapshots.
    void tick();
    void tickTask(Task& task, int64_t now);
    std::string statusWordFor(Task& task, const lt::torrent_status& st) const;
    void failTask(Task& task, const std::string& code, const std::string& message);
    void failOnFileError(Task& task, const lt::error_code& error);
    void emitEvent(const std::string& type, Task& task, const std::string* message, bool withSnapshot);
    void emitEvent(const std::string& type, Task& task, const std::string& message, bool withSnapshot)
    {
        emitEvent(type, task, &message, withSnapshot);
    }
    EngineMap metadataMap(const Task& task) const;
    static EngineMap taskStatusReply(const Task& task);
    static int64_t selectedDownloadedBytes(const Task& task);
    static int64_t selectedTotalBytes(const Task& task);
    void refreshFileProgress(Task& task);
    void announceNow(Task& task);

    EngineEventFn eventCallback_;
    EngineOptions options_;
    std::unique_ptr<lt::session> session_;
    std::string metadataDirectory_;
    std::map<std::string, std::shared_ptr<Task>> tasks_;
    std::vector<MetadataWait> metadataWaits_;
    std::vector<std::string> extraTrackers_;
    std::string outgoingEncryption_ = "forced";
    int32_t dhtNodes_ = 0;
    int64_t lastDhtStatsMs_ = 0;

    std::mutex queueMutex_;
    std::condition_variable queueCondition_;
    std::deque<EngineJob> jobs_;
    std::deque<std::function<void()>> posted_;
    std::thread worker_;
    bool running_ = false;
    bool stopRequested_ = false;
    // Set by the library's network thread when its alert queue stops being empty; read under queueMutex_.
    bool alertsPending_ = false;
    // Set by an alert that changes a task's state, so the periodic check follows it without waiting.
    bool tickDue_ = false;
    // Created by the first openLocalStream; ended with the session.
    std::unique_ptr<LocalStreamServer> streamServer_;
    // Piece alerts (one per verified piece) are asked for only while a local stream is open.
    bool pieceAlertsOn_ = false;

    struct LibraryLine {
        std::string kind;
        std::string text;
    };
    struct SameLibraryKind {
        bool operator()(const LibraryLine& a, const LibraryLine& b) const { return a.kind == b.kind; }
    };
    RepeatSummary<LibraryLine, SameLibraryKind> libraryLog_;
};

}  // namespace ovra
