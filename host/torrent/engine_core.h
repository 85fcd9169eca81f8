#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <libtorrent/fwd.hpp>

#include "embedding/repeat_summary.h"
#include "host/torrent/engine_types.h"

namespace ovra {

namespace engine_detail {
struct Task;
}
using engine_detail::Task;
class LocalStreamServer;

// Argument readers with the protocol's coercions.
namespace engine_args {
std::string argString(const EngineMap &args, const std::string &name, const std::string &def = {});
int64_t argInt(const EngineMap &args, const std::string &name, int64_t def);
bool argBool(const EngineMap &args, const std::string &name, bool def);
std::vector<int32_t> argIntList(const EngineMap &args, const std::string &name);
std::map<int32_t, int32_t> argPriorityMap(const EngineMap &args, const std::string &name);
}  // namespace engine_args

// What every part of the engine shares: the library session, the tasks, the options and the log. Only the
// worker thread touches it.
struct EngineCore {
  EngineCore(EngineEventFn eventCallback, EngineOptions options);
  ~EngineCore();
  EngineCore(const EngineCore &) = delete;
  EngineCore &operator=(const EngineCore &) = delete;

  std::shared_ptr<Task> findTask(const std::string &id) const;
  std::string taskIdOf(const lt::torrent_handle &handle) const;
  int64_t nowMs() const;
  void log(const std::string &line) const;
  // The library's own errors repeat while offline (every tracker and DHT lookup fails again and again):
  // the first of each kind is logged, then one count a minute.
  void logLibrary(std::string kind, std::string line);
  void flushLibraryLog(bool all);
  void applySessionSetting(int name, int value);
  void applySessionSetting(int name, bool value);

  EngineEventFn eventCallback;
  EngineOptions options;
  // Set by the engine: runs work on the worker at its next cycle, and wakes the worker for the
  // library's alerts (called on the library's own thread).
  std::function<void(std::function<void()>)> post;
  std::function<void()> alertsArrived;

  std::unique_ptr<lt::session> session;
  std::string metadataDirectory;
  std::map<std::string, std::shared_ptr<Task>> tasks;
  std::vector<MetadataWait> metadataWaits;
  std::vector<std::string> extraTrackers;
  std::string outgoingEncryption = "forced";
  int32_t dhtNodes = 0;
  int64_t lastDhtStatsMs = 0;
  // Set by an alert that changes a task's state, so the periodic check follows it without waiting.
  bool tickDue = false;
  // Created by the first openLocalStream; ended with the session.
  std::unique_ptr<LocalStreamServer> streamServer;
  // Piece alerts (one per verified piece) are asked for only while a local stream is open.
  bool pieceAlertsOn = false;

  struct LibraryLine {
    std::string kind;
    std::string text;
  };
  struct SameLibraryKind {
    bool operator()(const LibraryLine &a, const LibraryLine &b) const { return a.kind == b.kind; }
  };
  RepeatSummary<LibraryLine, SameLibraryKind> libraryLog;
};

}  // namespace ovra
