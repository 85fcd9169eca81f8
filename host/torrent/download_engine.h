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

#include "host/torrent/engine_core.h"
#include "host/torrent/engine_types.h"

namespace ovra {

struct EngineParts;

// Owns the BitTorrent session and every task. One worker thread runs it: the UI thread only enqueues
// jobs; the worker answers each with exactly one reply and reports everything else as events. The work
// itself is done by the engine's parts (engine_parts.h); this class runs the worker and dispatches.
class DownloadEngine {
 public:
  explicit DownloadEngine(EngineEventFn eventCallback, EngineOptions options = EngineOptions::production());
  ~DownloadEngine();
  DownloadEngine(const DownloadEngine &) = delete;
  DownloadEngine &operator=(const DownloadEngine &) = delete;

  // UI thread.
  void start();
  void stop();
  // Any thread.
  void enqueue(std::string method, EngineMap arguments, EngineReplyFn reply);
  // Any thread: runs work on the worker at its next cycle (the local stream server hands requests over so).
  void post(std::function<void()> work);

  // Argument readers with the protocol's coercions.
  static std::string argString(const EngineMap &args, const std::string &name, const std::string &def = {});
  static int64_t argInt(const EngineMap &args, const std::string &name, int64_t def);
  static bool argBool(const EngineMap &args, const std::string &name, bool def);
  static std::vector<int32_t> argIntList(const EngineMap &args, const std::string &name);
  static std::map<int32_t, int32_t> argPriorityMap(const EngineMap &args, const std::string &name);

  static const std::vector<std::string> &builtInTrackers();
  // The alert categories the session posts: those of the alerts the engine acts on, nothing more.
  static lt::alert_category_t alertMask();

  // Seconds left at the given rate, saturated at INT32_MAX; null while nothing moves or nothing is left.
  static EngineValue etaSeconds(int64_t remainingBytes, int64_t bytesPerSecond);
  // The snapshot map of a task from what the engine last read of it; reads nothing from the library.
  static EngineMap snapshotMap(const Task &task);

 private:
  // Worker loop and dispatch.
  void run();
  EngineReply dispatch(const EngineJob &job);
  EngineReply dispatchByName(const std::string &method, const EngineMap &args);
  // The method table: the handler of a call answered at once, or none for a name the engine does not know.
  using MethodHandler = EngineReply (*)(EngineParts &parts, const EngineMap &args);
  static MethodHandler handlerFor(std::string_view method);

  EngineCore core_;
  std::unique_ptr<EngineParts> parts_;

  std::mutex queueMutex_;
  std::condition_variable queueCondition_;
  std::deque<EngineJob> jobs_;
  std::deque<std::function<void()>> posted_;
  std::thread worker_;
  bool running_ = false;
  bool stopRequested_ = false;
  // Set by the library's network thread when its alert queue stops being empty; read under queueMutex_.
  bool alertsPending_ = false;
};

}  // namespace ovra
