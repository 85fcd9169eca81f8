#include "host/torrent/download_engine.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>
#include <system_error>

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include "host/torrent/engine_texts.h"
#include "host/torrent/local_stream_server.h"
#include "host/torrent/task.h"

namespace ovra {

EngineOptions EngineOptions::production()
{
    EngineOptions o;
    for (int port = 6881; port <= 6891; ++port) o.listenInterfaces.push_back("0.0.0.0:" + std::to_string(port));
    return o;
}

DownloadEngine::DownloadEngine(EngineEventFn eventCallback, EngineOptions options)
    : eventCallback_(std::move(eventCallback)), options_(std::move(options))
{
    if (options_.listenInterfaces.empty()) options_.listenInterfaces = EngineOptions::production().listenInterfaces;
}

DownloadEngine::~DownloadEngine()
{
    stop();
    streamServer_.reset();
    // The session calls back into this engine's queue; it must be gone before the queue is.
    session_.reset();
}

void DownloadEngine::start()
{
    std::lock_guard lock(queueMutex_);
    if (running_ || stopRequested_) return;
    worker_ = std::thread([this] { run(); });
    running_ = true;
}

void DownloadEngine::stop()
{
    {
        std::lock_guard lock(queueMutex_);
        if (!running_) return;
        stopRequested_ = true;
    }
    queueCondition_.notify_all();
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            log("engine stop called from its own worker");
            return;
        }
        worker_.join();
    }
    std::lock_guard lock(queueMutex_);
    running_ = false;
}

void DownloadEngine::enqueue(std::string method, EngineMap arguments, EngineReplyFn reply)
{
    {
        std::lock_guard lock(queueMutex_);
        jobs_.push_back(EngineJob{std::move(method), std::move(arguments), std::move(reply)});
    }
    queueCondition_.notify_one();
}

void DownloadEngine::post(std::function<void()> work)
{
    {
        std::lock_guard lock(queueMutex_);
        posted_.push_back(std::move(work));
    }
    queueCondition_.notify_one();
}

int64_t DownloadEngine::nowMs() const
{
    if (options_.clock) return options_.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void DownloadEngine::log(const std::string& line) const
{
    if (options_.log) {
        options_.log(line);
    } else {
        std::fprintf(stderr, "[torrent] %s\n", line.c_str());
    }
}

void DownloadEngine::logLibrary(std::string kind, std::string line)
{
    for (const auto& entry : libraryLog_.offer(LibraryLine{std::move(kind), std::move(line)}, nowMs())) {
        if (entry.repeats == 0) log("library: " + entry.line.text);
        else log("library: " + entry.line.kind + " repeated " + std::to_string(entry.repeats) + " times in the last minute");
    }
}

void DownloadEngine::flushLibraryLog(bool all)
{
    for (const auto& entry : libraryLog_.flush(nowMs(), all))
        log("library: " + entry.line.kind + " repeated " + std::to_string(entry.repeats) + " times in the last minute");
}

void DownloadEngine::run()
{
    using Steady = std::chrono::steady_clock;
    constexpr auto kTickInterval = std::chrono::milliseconds(100);
    auto nextTick = Steady::now();
    for (;;) {
        std::deque<EngineJob> local;
        std::deque<std::function<void()>> posted;
        bool alertsOnly = false;
        {
            std::unique_lock lock(queueMutex_);
            queueCondition_.wait_until(lock, nextTick, [this] {
                return stopRequested_ || !jobs_.empty() || alertsPending_ || !posted_.empty();
            });
            if (stopRequested_ && jobs_.empty()) break;
            alertsOnly = jobs_.empty() && (alertsPending_ || !posted_.empty());
            alertsPending_ = false;
            local.swap(jobs_);
            posted.swap(posted_);
        }
        for (auto& work : posted) {
            try {
                work();
            } catch (const std::exception& e) {
                log(std::string("posted work failed: ") + e.what());
            }
        }
        for (auto& job : local) {
            if (job.method == torrent_method::kFetchMetadata) {
                addMetadataWait(job.arguments, std::move(job.reply));
                continue;
            }
            EngineReply reply = dispatch(job);
            if (job.reply) job.reply(std::move(reply));
        }
        {
            // On stop, calls that arrived meanwhile are still served (the top of the loop leaves only
            // once the queue is empty); the periodic work is skipped.
            std::lock_guard lock(queueMutex_);
            if (stopRequested_) continue;
        }
        // One failing library call must never end the process: the periodic work logs and goes on.
        try {
            pumpAlerts();
        } catch (const std::exception& e) {
            log(std::string("alert handling failed: ") + e.what());
        }
        flushLibraryLog(false);
        // A wait whose metadata an alert just brought is answered at once.
        try {
            checkMetadataWaits();
        } catch (const std::exception& e) {
            log(std::string("metadata wait check failed: ") + e.what());
        }
        // Alerts are handled as they come; the task check runs every 100 ms, after a call, and at once
        // when an alert changed a task's state.
        if (alertsOnly && !tickDue_ && Steady::now() < nextTick) continue;
        tickDue_ = false;
        nextTick = Steady::now() + kTickInterval;
        try {
            tick();
        } catch (const std::exception& e) {
            log(std::string("periodic check failed: ") + e.what());
        }
    }
    answerMetadataWaits();
    try {
        closeSession();
    } catch (const std::exception& e) {
        log(std::string("session close failed: ") + e.what());
        session_.reset();
    }
    flushLibraryLog(true);
}

void DownloadEngine::answerMetadataWaits()
{
    auto waits = std::move(metadataWaits_);
    metadataWaits_.clear();
    for (auto& w : waits) {
        if (w.reply) w.reply(EngineReply::error(kErrEngineUnavailable, texts::kEngineClosed));
    }
}

EngineReply DownloadEngine::dispatch(const EngineJob& job)
{
    try {
        if (job.method == torrent_method::kShutdown) {
            answerMetadataWaits();
            closeSession();
            return EngineReply::success();
        }
        if (!ensureSession()) return EngineReply::error(kErrEngineUnavailable, texts::kEngineInitFailed);
        return dispatchByName(job.method, job.arguments);
    } catch (const std::exception& e) {
        log("call " + job.method + " failed: " + e.what());
        return EngineReply::error(kErrNativeFailure, texts::kEngineCallFailed + std::string(e.what()));
    } catch (...) {
        log("call " + job.method + " failed");
        return EngineReply::error(kErrNativeFailure, texts::kEngineCallFailed);
    }
}

EngineReply DownloadEngine::dispatchByName(const std::string& method, const EngineMap& args)
{
    if (const MethodHandler handler = handlerFor(method)) return (this->*handler)(args);
    return EngineReply::error(kErrInvalidArgument, texts::kUnknownMethod + method);
}

DownloadEngine::MethodHandler DownloadEngine::handlerFor(std::string_view method)
{
    // The calls answered at once, each by its handler. Two calls are not here: fetchMetadata waits aside
    // for its metadata (run() takes it first) and shutdown runs without a session (dispatch() does).
    struct Entry {
        std::string_view name;
        MethodHandler handler;
    };
    static constexpr Entry kTable[] = {
        {torrent_method::kInitialize, &DownloadEngine::handleEngineStatus},
        {torrent_method::kGetEngineStatus, &DownloadEngine::handleEngineStatus},
        {torrent_method::kAddMagnet, &DownloadEngine::handleAddMagnet},
        {torrent_method::kGetFiles, &DownloadEngine::handleGetFiles},
        {torrent_method::kParseDiagnostics, &DownloadEngine::handleParseDiagnostics},
        {torrent_method::kAddTask, &DownloadEngine::handleAddTask},
        {torrent_method::kPauseTask, &DownloadEngine::handlePauseTask},
        {torrent_method::kResumeTask, &DownloadEngine::handleResumeTask},
        {torrent_method::kRemoveTask, &DownloadEngine::handleRemoveTask},
        {torrent_method::kSeedTask, &DownloadEngine::handleSeedTask},
        {torrent_method::kUnseedTask, &DownloadEngine::handleUnseedTask},
        {torrent_method::kRecheckTask, &DownloadEngine::handleRecheckTask},
        {torrent_method::kForceReannounce, &DownloadEngine::handleReannounce},
        {torrent_method::kBoostTransfer, &DownloadEngine::handleReannounce},
        {torrent_method::kSetPeerDiscovery, &DownloadEngine::handleSetPeerDiscovery},
        {torrent_method::kSetTransferLimits, &DownloadEngine::handleSetTransferLimits},
        {torrent_method::kSetSessionUploadLimit, &DownloadEngine::handleSetSessionUploadLimit},
        {torrent_method::kSetPeerTransportUtp, &DownloadEngine::handleSetPeerTransportUtp},
        {torrent_method::kSetFilePriority, &DownloadEngine::handleSetFilePriority},
        {torrent_method::kSetPiecePriority, &DownloadEngine::handleSetPiecePriority},
        {torrent_method::kGetTaskSnapshot, &DownloadEngine::handleGetTaskSnapshot},
        {torrent_method::kPrioritizeStreaming, &DownloadEngine::handlePrioritizeStreaming},
        {torrent_method::kStreamBufferAhead, &DownloadEngine::handleStreamBufferAhead},
        {torrent_method::kReleaseStreaming, &DownloadEngine::handleReleaseStreaming},
        {torrent_method::kOpenLocalStream, &DownloadEngine::handleOpenLocalStream},
        {torrent_method::kCloseLocalStream, &DownloadEngine::handleCloseLocalStream},
    };
    for (const Entry& entry : kTable) {
        if (entry.name == method) return entry.handler;
    }
    return nullptr;
}

EngineReply DownloadEngine::handleEngineStatus(const EngineMap&)
{
    return engineStatus();
}

void DownloadEngine::addMetadataWait(const EngineMap& args, EngineReplyFn reply)
{
    try {
        auto task = findTask(argString(args, "taskId"));
        if (!task) {
            reply(EngineReply::error(kErrNotFound, texts::kParseTaskMissing));
            return;
        }
        if (task->hasMetadata) {
            reply(EngineReply::success(metadataMap(*task)));
            return;
        }
        int64_t timeout = argInt(args, "timeoutMs", 60000);
        if (timeout < 1) timeout = 60000;
        metadataWaits_.push_back(MetadataWait{task->id, nowMs() + timeout, std::move(reply)});
    } catch (const std::exception& e) {
        log(std::string("fetchMetadata failed: ") + e.what());
        if (reply) reply(EngineReply::error(kErrNativeFailure, texts::kEngineCallFailed + std::string(e.what())));
    }
}

void DownloadEngine::checkMetadataWaits()
{
    if (metadataWaits_.empty()) return;
    const int64_t now = nowMs();
    std::vector<MetadataWait> keep;
    auto waits = std::move(metadataWaits_);
    metadataWaits_.clear();
    for (auto& w : waits) {
        auto task = findTask(w.taskId);
        if (!task) {
            w.reply(EngineReply::error(kErrNotFound, texts::kParseTaskMissing));
        } else if (task->hasMetadata) {
            w.reply(EngineReply::success(metadataMap(*task)));
        } else if (now < w.deadlineMs) {
            keep.push_back(std::move(w));
        } else {
            w.reply(EngineReply::error(kErrMetadataTimeout, texts::kMetadataTimeout));
        }
    }
    // A reply callback never adds waits, but keep any that appeared meanwhile after the survivors.
    for (auto& w : metadataWaits_) keep.push_back(std::move(w));
    metadataWaits_ = std::move(keep);
}

void DownloadEngine::closeSession()
{
    // Every stream ends with the tasks it serves; its waiting reads end at once.
    streamServer_.reset();
    pieceAlertsOn_ = false;
    if (!session_) return;
    for (auto& [id, task] : tasks_) {
        try {
            if (task->torrentHandle.is_valid()) task->torrentHandle.pause();
        } catch (const std::exception& e) {
            log("pause on close failed: " + std::string(e.what()));
        }
    }
    tasks_.clear();
    metadataWaits_.clear();
    dhtNodes_ = 0;
    lastDhtStatsMs_ = 0;
    session_.reset();
}

std::shared_ptr<Task> DownloadEngine::findTask(const std::string& id) const
{
    if (id.empty()) return {};
    if (auto it = tasks_.find(id); it != tasks_.end()) return it->second;
    for (const auto& [key, task] : tasks_) {
        if (task->id == id || task->infoHash == id) return task;
    }
    return {};
}

namespace engine_detail {
template <class Hash>
std::string lowerHex(const Hash& h)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto byte : h) {
        const auto b = static_cast<unsigned char>(byte);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xf]);
    }
    return out;
}
}  // namespace engine_detail

std::string infoHashText(const lt::info_hash_t& hashes)
{
    if (!hashes.v1.is_all_zeros()) return engine_detail::lowerHex(hashes.v1);
    if (!hashes.v2.is_all_zeros()) return engine_detail::lowerHex(hashes.v2);
    return {};
}

std::string DownloadEngine::taskIdOf(const lt::torrent_handle& handle) const
{
    if (!handle.is_valid()) return {};
    return infoHashText(handle.info_hashes());
}

// Argument readers --------------------------------------------------------------------------------

std::string DownloadEngine::argString(const EngineMap& args, const std::string& name, const std::string& def)
{
    auto it = args.find(name);
    if (it == args.end()) return def;
    if (const auto* s = it->second.getIf<std::string>()) return *s;
    return def;
}

int64_t DownloadEngine::argInt(const EngineMap& args, const std::string& name, int64_t def)
{
    auto it = args.find(name);
    if (it == args.end()) return def;
    if (const auto* i = it->second.getIf<int32_t>()) return *i;
    if (const auto* l = it->second.getIf<int64_t>()) return *l;
    if (const auto* d = it->second.getIf<double>()) {
        // A NaN or out-of-range double has no integer meaning; the default is the safe reading.
        if (!std::isfinite(*d) || *d >= 9.2e18 || *d <= -9.2e18) return def;
        return static_cast<int64_t>(std::trunc(*d));
    }
    return def;
}

bool DownloadEngine::argBool(const EngineMap& args, const std::string& name, bool def)
{
    auto it = args.find(name);
    if (it == args.end()) return def;
    if (const auto* b = it->second.getIf<bool>()) return *b;
    return def;
}

std::vector<int32_t> DownloadEngine::argIntList(const EngineMap& args, const std::string& name)
{
    std::vector<int32_t> out;
    auto it = args.find(name);
    if (it == args.end()) return out;
    const auto* list = it->second.getIf<EngineList>();
    if (!list) return out;
    for (const auto& item : *list) {
        if (const auto* i = item.getIf<int32_t>()) out.push_back(*i);
        else if (const auto* l = item.getIf<int64_t>()) out.push_back(static_cast<int32_t>(static_cast<uint32_t>(*l)));
    }
    return out;
}

std::map<int32_t, int32_t> DownloadEngine::argPriorityMap(const EngineMap& args, const std::string& name)
{
    std::map<int32_t, int32_t> out;
    auto it = args.find(name);
    if (it == args.end()) return out;
    const auto* map = it->second.getIf<EngineMap>();
    if (!map) return out;
    for (const auto& [key, value] : *map) {
        int64_t prio = 0;
        if (const auto* i = value.getIf<int32_t>()) prio = *i;
        else if (const auto* l = value.getIf<int64_t>()) prio = static_cast<int32_t>(static_cast<uint32_t>(*l));
        else continue;
        // The leading decimal digits name the file; a key without them reads as file 0. Digits beyond
        // what fits are ignored rather than wrapped into a different, valid-looking index.
        int64_t index = 0;
        for (char c : key) {
            if (c < '0' || c > '9') break;
            index = index * 10 + (c - '0');
            if (index > INT32_MAX) break;
        }
        if (index > INT32_MAX) continue;
        out[static_cast<int32_t>(index)] = static_cast<int32_t>(prio);
    }
    return out;
}

}  // namespace ovra
