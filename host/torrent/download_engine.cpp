/*
 * Runs a single worker thread that serialises the calls on the torrent session. Callers on other
 * threads only append to one of two queues under queueMutex_ and signal; the worker swaps both
 * out, runs posted work, answers the calls, then pumps library alerts, checks parked metadata
 * requests and, when due, ticks the status. A call goes from run() through dispatch(), which
 * ensures a session and turns exceptions into error replies, to the handler found by name. Queued
 * calls are served only after start(), and stop() lets the worker drain those left before it ends.
 */
#include "host/torrent/download_engine.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string_view>

#include <libtorrent/session.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_texts.h"
#include "host/torrent/local_stream_server.h"
#include "host/torrent/task.h"

namespace ovra {

DownloadEngine::DownloadEngine(EngineEventFn eventCallback, EngineOptions options)
    : core_(std::move(eventCallback), std::move(options)), parts_(std::make_unique<EngineParts>(core_)) {
  // The parts were built on core_ before these two hooks are set, so a part may use them only
  // after its constructor has returned.
  core_.post = [this](std::function<void()> work) { post(std::move(work)); };
  // The library calls this on its own thread: only the flag and the wake-up happen here.
  core_.alertsArrived = [this] {
    {
      std::lock_guard lock(queueMutex_);
      alertsPending_ = true;
    }
    queueCondition_.notify_one();
  };
}

DownloadEngine::~DownloadEngine() {
  stop();
  // core_ is declared first and so destroyed last, after the mutex and the queues. The stream
  // server hands its requests over through post(), so it is released here while they still exist.
  core_.streamServer.reset();
  // The session calls back into this engine's queue; it must be gone before the queue is.
  core_.session.reset();
}

void DownloadEngine::start() {
  std::lock_guard lock(queueMutex_);
  // stop() sets stopRequested_ for good, so an engine that was stopped does not start again; a
  // second start() while running changes nothing.
  if (running_ || stopRequested_) return;
  worker_ = std::thread([this] { run(); });
  running_ = true;
}

void DownloadEngine::stop() {
  {
    std::lock_guard lock(queueMutex_);
    // Without a running worker nothing is marked, so start() still works after a stop() that came
    // too early.
    if (!running_) return;
    stopRequested_ = true;
  }
  queueCondition_.notify_all();
  if (worker_.joinable()) {
    // A thread cannot join itself, so on the worker only the request is left standing. running_
    // stays true, and a later stop() from another thread does the join.
    if (worker_.get_id() == std::this_thread::get_id()) {
      core_.log("engine stop called from its own worker");
      return;
    }
    worker_.join();
  }
  std::lock_guard lock(queueMutex_);
  running_ = false;
}

void DownloadEngine::enqueue(std::string method, EngineMap arguments, EngineReplyFn reply) {
  {
    std::lock_guard lock(queueMutex_);
    jobs_.push_back(EngineJob{std::move(method), std::move(arguments), std::move(reply)});
  }
  queueCondition_.notify_one();
}

void DownloadEngine::post(std::function<void()> work) {
  {
    std::lock_guard lock(queueMutex_);
    posted_.push_back(std::move(work));
  }
  queueCondition_.notify_one();
}

void DownloadEngine::run() {
  using Steady = std::chrono::steady_clock;
  constexpr auto kTickInterval = std::chrono::milliseconds(100);
  // A deadline of now makes the first cycle fall straight through to a tick instead of waiting 100
  // ms.
  auto nextTick = Steady::now();
  for (;;) {
    std::deque<EngineJob> local;
    std::deque<std::function<void()>> posted;
    bool alertsOnly = false;
    {
      std::unique_lock lock(queueMutex_);
      queueCondition_.wait_until(
          lock, nextTick, [this] { return stopRequested_ || !jobs_.empty() || alertsPending_ || !posted_.empty(); });
      // Only calls hold the worker back once a stop is asked for; posted work by itself does not
      // add a cycle.
      if (stopRequested_ && jobs_.empty()) break;
      alertsOnly = jobs_.empty() && (alertsPending_ || !posted_.empty());
      // Cleared before the alerts are read: one arriving during the pump sets it again and brings
      // another cycle, while clearing it afterwards could lose that wake-up.
      alertsPending_ = false;
      // Both queues are emptied in one go so that the work runs without the lock; a handler that
      // calls enqueue() or post() would otherwise block on the mutex its own thread holds.
      local.swap(jobs_);
      posted.swap(posted_);
    }
    // Posted work runs ahead of the calls taken in the same cycle, even when a call was queued
    // first.
    for (auto &work : posted) {
      try {
        work();
      } catch (const std::exception &e) {
        core_.log(std::string("posted work failed: ") + e.what());
      }
    }
    for (auto &job : local) {
      if (job.method == torrent_method::kFetchMetadata) {
        // The reply function moves into the wait list and is used later, by the wait check below
        // or when the waits are answered at shutdown, so a slow magnet does not hold up other
        // calls.
        parts_->magnets.addMetadataWait(job.arguments, std::move(job.reply));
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
      parts_->library.pumpAlerts();
    } catch (const std::exception &e) {
      core_.log(std::string("alert handling failed: ") + e.what());
    }
    core_.flushLibraryLog(false);
    // A wait whose metadata an alert just brought is answered at once.
    try {
      parts_->magnets.checkMetadataWaits();
    } catch (const std::exception &e) {
      core_.log(std::string("metadata wait check failed: ") + e.what());
    }
    // Alerts are handled as they come; the task check runs every 100 ms, after a call, and at once
    // when an alert changed a task's state.
    if (alertsOnly && !core_.tickDue && Steady::now() < nextTick) continue;
    core_.tickDue = false;
    // Counted from now, not from the missed deadline: after a call that took 350 ms one tick runs
    // and the next is due 100 ms later, with no burst to catch up.
    nextTick = Steady::now() + kTickInterval;
    try {
      parts_->status.tick();
    } catch (const std::exception &e) {
      core_.log(std::string("periodic check failed: ") + e.what());
    }
  }
  // Parked metadata calls are answered while the session is still there, the same order shutdown
  // uses in dispatch().
  parts_->magnets.answerMetadataWaits();
  try {
    parts_->library.closeSession();
  } catch (const std::exception &e) {
    core_.log(std::string("session close failed: ") + e.what());
    core_.session.reset();
  }
  core_.flushLibraryLog(true);
}

EngineReply DownloadEngine::dispatch(const EngineJob &job) {
  try {
    // Handled ahead of ensureSession(), which would otherwise be asked for a session only to close
    // it. The worker keeps running, and the next call asks for a session again.
    if (job.method == torrent_method::kShutdown) {
      parts_->magnets.answerMetadataWaits();
      parts_->library.closeSession();
      return EngineReply::success();
    }
    // This comes before the name lookup, so without a session even an unknown method is answered
    // with kErrEngineUnavailable.
    if (!parts_->library.ensureSession()) return EngineReply::error(kErrEngineUnavailable, texts::kEngineInitFailed);
    return dispatchByName(job.method, job.arguments);
  } catch (const std::exception &e) {
    core_.log("call " + job.method + " failed: " + e.what());
    return EngineReply::error(kErrNativeFailure, texts::kEngineCallFailed + std::string(e.what()));
  } catch (...) {
    core_.log("call " + job.method + " failed");
    return EngineReply::error(kErrNativeFailure, texts::kEngineCallFailed);
  }
}

EngineReply DownloadEngine::dispatchByName(const std::string &method, const EngineMap &args) {
  if (const MethodHandler handler = handlerFor(method)) return handler(*parts_, args);
  return EngineReply::error(kErrInvalidArgument, texts::kUnknownMethod + method);
}

DownloadEngine::MethodHandler DownloadEngine::handlerFor(std::string_view method) {
  // The calls answered at once, each by its handler. Two calls are not here: fetchMetadata waits aside
  // for its metadata (run() takes it first) and shutdown runs without a session (dispatch() does).
  struct Entry {
    std::string_view name;
    MethodHandler handler;
  };
  // Lambdas without captures convert to plain function pointers, which lets the table be
  // constexpr; the parts therefore come in as an argument. A new method answered at once needs its
  // row here, or it gets kErrInvalidArgument.
  static constexpr Entry kTable[] = {
      {torrent_method::kInitialize,
       [](EngineParts &p, const EngineMap &a) { return p.commands.handleEngineStatus(a); }},
      {torrent_method::kGetEngineStatus,
       [](EngineParts &p, const EngineMap &a) { return p.commands.handleEngineStatus(a); }},
      {torrent_method::kAddMagnet, [](EngineParts &p, const EngineMap &a) { return p.magnets.handleAddMagnet(a); }},
      {torrent_method::kGetFiles, [](EngineParts &p, const EngineMap &a) { return p.magnets.handleGetFiles(a); }},
      {torrent_method::kParseDiagnostics,
       [](EngineParts &p, const EngineMap &a) { return p.magnets.handleParseDiagnostics(a); }},
      {torrent_method::kAddTask, [](EngineParts &p, const EngineMap &a) { return p.commands.handleAddTask(a); }},
      {torrent_method::kPauseTask, [](EngineParts &p, const EngineMap &a) { return p.commands.handlePauseTask(a); }},
      {torrent_method::kResumeTask, [](EngineParts &p, const EngineMap &a) { return p.commands.handleResumeTask(a); }},
      {torrent_method::kRemoveTask, [](EngineParts &p, const EngineMap &a) { return p.commands.handleRemoveTask(a); }},
      {torrent_method::kSeedTask, [](EngineParts &p, const EngineMap &a) { return p.commands.handleSeedTask(a); }},
      {torrent_method::kUnseedTask, [](EngineParts &p, const EngineMap &a) { return p.commands.handleUnseedTask(a); }},
      {torrent_method::kRecheckTask,
       [](EngineParts &p, const EngineMap &a) { return p.commands.handleRecheckTask(a); }},
      {torrent_method::kForceReannounce,
       [](EngineParts &p, const EngineMap &a) { return p.transfer.handleReannounce(a); }},
      {torrent_method::kBoostTransfer,
       [](EngineParts &p, const EngineMap &a) { return p.transfer.handleReannounce(a); }},
      {torrent_method::kSetPeerDiscovery,
       [](EngineParts &p, const EngineMap &a) { return p.transfer.handleSetPeerDiscovery(a); }},
      {torrent_method::kSetTransferLimits,
       [](EngineParts &p, const EngineMap &a) { return p.transfer.handleSetTransferLimits(a); }},
      {torrent_method::kSetSessionUploadLimit,
       [](EngineParts &p, const EngineMap &a) { return p.transfer.handleSetSessionUploadLimit(a); }},
      {torrent_method::kSetPeerTransportUtp,
       [](EngineParts &p, const EngineMap &a) { return p.transfer.handleSetPeerTransportUtp(a); }},
      {torrent_method::kSetFilePriority,
       [](EngineParts &p, const EngineMap &a) { return p.transfer.handleSetFilePriority(a); }},
      {torrent_method::kSetPiecePriority,
       [](EngineParts &p, const EngineMap &a) { return p.transfer.handleSetPiecePriority(a); }},
      {torrent_method::kGetTaskSnapshot,
       [](EngineParts &p, const EngineMap &a) { return p.commands.handleGetTaskSnapshot(a); }},
      {torrent_method::kPrioritizeStreaming,
       [](EngineParts &p, const EngineMap &a) { return p.streaming.handlePrioritizeStreaming(a); }},
      {torrent_method::kStreamBufferAhead,
       [](EngineParts &p, const EngineMap &a) { return p.streaming.handleStreamBufferAhead(a); }},
      {torrent_method::kReleaseStreaming,
       [](EngineParts &p, const EngineMap &a) { return p.streaming.handleReleaseStreaming(a); }},
      {torrent_method::kOpenLocalStream,
       [](EngineParts &p, const EngineMap &a) { return p.streaming.handleOpenLocalStream(a); }},
      {torrent_method::kCloseLocalStream,
       [](EngineParts &p, const EngineMap &a) { return p.streaming.handleCloseLocalStream(a); }},
  };
  for (const Entry &entry : kTable) {
    if (entry.name == method) return entry.handler;
  }
  return nullptr;
}

// The readers and the reporting helpers the engine's callers and tests use, from the parts that own them.

std::string DownloadEngine::argString(const EngineMap &args, const std::string &name, const std::string &def) {
  return engine_args::argString(args, name, def);
}

int64_t DownloadEngine::argInt(const EngineMap &args, const std::string &name, int64_t def) {
  return engine_args::argInt(args, name, def);
}

bool DownloadEngine::argBool(const EngineMap &args, const std::string &name, bool def) {
  return engine_args::argBool(args, name, def);
}

std::vector<int32_t> DownloadEngine::argIntList(const EngineMap &args, const std::string &name) {
  return engine_args::argIntList(args, name);
}

std::map<int32_t, int32_t> DownloadEngine::argPriorityMap(const EngineMap &args, const std::string &name) {
  return engine_args::argPriorityMap(args, name);
}

const std::vector<std::string> &DownloadEngine::builtInTrackers() { return MetadataIntake::builtInTrackers(); }

lt::alert_category_t DownloadEngine::alertMask() { return LibrarySession::alertMask(); }

// The result is an EngineValue, not a number, because a task without an estimate reports null.
EngineValue DownloadEngine::etaSeconds(int64_t remainingBytes, int64_t bytesPerSecond) {
  return StatusReporter::etaSeconds(remainingBytes, bytesPerSecond);
}

EngineMap DownloadEngine::snapshotMap(const Task &task) { return StatusReporter::snapshotMap(task); }

}  // namespace ovra
