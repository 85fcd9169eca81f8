#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/torrent/engine_value.h"

namespace ovra {

// The answer to one torrent call; moved from the worker to the UI thread.
struct EngineReply {
  bool ok = true;
  EngineValue value;
  std::string code;
  std::string message;

  static EngineReply success() { return EngineReply{}; }
  static EngineReply success(EngineValue v) {
    EngineReply r;
    r.value = std::move(v);
    return r;
  }
  static EngineReply error(std::string code, std::string message) {
    return EngineReply{false, {}, std::move(code), std::move(message)};
  }
};

using EngineReplyFn = std::function<void(EngineReply)>;
using EngineEventFn = std::function<void(EngineMap)>;

// One queued call.
struct EngineJob {
  std::string method;
  EngineMap arguments;
  EngineReplyFn reply;
};

// A fetchMetadata call waiting aside until its task has metadata or its deadline passes.
struct MetadataWait {
  std::string taskId;
  int64_t deadlineMs = 0;
  EngineReplyFn reply;
};

// One non-pad file of a torrent.
struct TaskFile {
  int32_t fileIndex = 0;
  int64_t fileOffset = 0;
  int64_t size = 0;
  std::string path;
  std::string name;
  std::string extension;
};

// Knobs that differ between the installed program and tests or benchmarks. The defaults are the
// production behaviour; tests switch off everything that would reach past loopback.
struct EngineOptions {
  // Tried in order until one of them listens. Production: 6881, then 6882 ... 6891 (the library takes
  // one port per interface entry, so a range in one entry would only ever try its first port).
  std::vector<std::string> listenInterfaces;
  bool enableDht = true;
  bool enableLsd = true;
  bool enableUpnp = true;
  bool enableNatpmp = true;
  bool enableUtp = true;
  bool useBuiltInTrackers = true;
  bool allowMultipleConnectionsPerIp = false;
  // Seconds before a peer we were connected to may be dialled again; 0 keeps the library's 60 s.
  // Loopback swarms have exactly one peer, which a metadata-only phase has just disconnected.
  int minReconnectSeconds = 0;
  // Empty: the per-user folder (LOCALAPPDATA, else the user's cache folder) + ovra/torrent/metadata.
  std::string metadataDirectory;
  // Milliseconds since 1970 for deadlines, throttles and event stamps; the system clock by default.
  std::function<int64_t()> clock;
  // Short English log lines; stderr by default.
  std::function<void(const std::string &)> log;

  static EngineOptions production();
};

}  // namespace ovra
