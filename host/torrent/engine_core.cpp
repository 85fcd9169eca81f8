/*
 * Holds what the engine's parts share: options, clock, log, the library session and the task
 * table, plus the lookups and argument readers they use. Session settings go straight to the
 * library when a session exists, and library messages pass through a filter that folds repeats
 * into counts. The argument readers report no errors: a missing entry or one of an unfit type
 * gives the default or an empty container.
 */
#include "host/torrent/engine_core.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "host/torrent/local_stream_server.h"
#include "host/torrent/task.h"

namespace ovra {

EngineOptions EngineOptions::production() {
  EngineOptions o;
  for (int port = 6881; port <= 6891; ++port) o.listenInterfaces.push_back("0.0.0.0:" + std::to_string(port));
  return o;
}

EngineCore::EngineCore(EngineEventFn eventCallback, EngineOptions engineOptions)
    : eventCallback(std::move(eventCallback)), options(std::move(engineOptions)) {
  if (options.listenInterfaces.empty()) options.listenInterfaces = EngineOptions::production().listenInterfaces;
}

EngineCore::~EngineCore() {
  streamServer.reset();
  session.reset();
}

int64_t EngineCore::nowMs() const {
  if (options.clock) return options.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void EngineCore::log(const std::string &line) const {
  if (options.log) {
    options.log(line);
  } else {
    std::fprintf(stderr, "[torrent] %s\n", line.c_str());
  }
}

void EngineCore::logLibrary(std::string kind, std::string line) {
  for (const auto &entry : libraryLog.offer(LibraryLine{std::move(kind), std::move(line)}, nowMs())) {
    // An entry without repeats is a message to print whole; for the others only the kind and the
    // count are told.
    if (entry.repeats == 0)
      log("library: " + entry.line.text);
    else
      log("library: " + entry.line.kind + " repeated " + std::to_string(entry.repeats) + " times in the last minute");
  }
}

void EngineCore::flushLibraryLog(bool all) {
  for (const auto &entry : libraryLog.flush(nowMs(), all))
    log("library: " + entry.line.kind + " repeated " + std::to_string(entry.repeats) + " times in the last minute");
}

void EngineCore::applySessionSetting(int name, int value) {
  // Without a session the change is dropped, not kept for the next one. The value's type picks the
  // overload, so a flag must be passed as bool: a plain 1 would go to set_int.
  if (!session) return;
  lt::settings_pack pack;
  pack.set_int(name, value);
  session->apply_settings(std::move(pack));
}

void EngineCore::applySessionSetting(int name, bool value) {
  if (!session) return;
  lt::settings_pack pack;
  pack.set_bool(name, value);
  session->apply_settings(std::move(pack));
}

std::shared_ptr<Task> EngineCore::findTask(const std::string &id) const {
  // An empty id is refused first, since the scan below would match a task whose infoHash is still
  // empty.
  if (id.empty()) return {};
  if (auto it = tasks.find(id); it != tasks.end()) return it->second;
  for (const auto &[key, task] : tasks) {
    if (task->id == id || task->infoHash == id) return task;
  }
  return {};
}

namespace engine_detail {
template <class Hash>
std::string lowerHex(const Hash &h) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (auto byte : h) {
    // 0xAF gives 'a' (175 >> 4 = 10) and 'f' (175 & 15 = 15); unsigned keeps the index from going
    // negative.
    const auto b = static_cast<unsigned char>(byte);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xf]);
  }
  return out;
}
}  // namespace engine_detail

std::string infoHashText(const lt::info_hash_t &hashes) {
  // A hybrid torrent has both hashes and is named by v1, 40 digits; a v2-only one gets 64.
  if (!hashes.v1.is_all_zeros()) return engine_detail::lowerHex(hashes.v1);
  if (!hashes.v2.is_all_zeros()) return engine_detail::lowerHex(hashes.v2);
  return {};
}

std::string EngineCore::taskIdOf(const lt::torrent_handle &handle) const {
  if (!handle.is_valid()) return {};
  return infoHashText(handle.info_hashes());
}

// Argument readers --------------------------------------------------------------------------------

namespace engine_args {

std::string argString(const EngineMap &args, const std::string &name, const std::string &def) {
  auto it = args.find(name);
  if (it == args.end()) return def;
  if (const auto *s = it->second.getIf<std::string>()) return *s;
  return def;
}

int64_t argInt(const EngineMap &args, const std::string &name, int64_t def) {
  auto it = args.find(name);
  if (it == args.end()) return def;
  if (const auto *i = it->second.getIf<int32_t>()) return *i;
  if (const auto *l = it->second.getIf<int64_t>()) return *l;
  if (const auto *d = it->second.getIf<double>()) {
    // A NaN or out-of-range double has no integer meaning; the default is the safe reading.
    if (!std::isfinite(*d) || *d >= 9.2e18 || *d <= -9.2e18) return def;
    // The bounds stay just inside 2^63, about 9.22e18, so the cast is defined; 3.9 reads as 3 and
    // -3.9 as -3.
    return static_cast<int64_t>(std::trunc(*d));
  }
  return def;
}

bool argBool(const EngineMap &args, const std::string &name, bool def) {
  auto it = args.find(name);
  if (it == args.end()) return def;
  if (const auto *b = it->second.getIf<bool>()) return *b;
  return def;
}

std::vector<int32_t> argIntList(const EngineMap &args, const std::string &name) {
  std::vector<int32_t> out;
  auto it = args.find(name);
  if (it == args.end()) return out;
  const auto *list = it->second.getIf<EngineList>();
  if (!list) return out;
  // Items of other types are skipped, so positions may shift; a 64-bit item keeps its low 32 bits,
  // 4294967297 becoming 1.
  for (const auto &item : *list) {
    if (const auto *i = item.getIf<int32_t>())
      out.push_back(*i);
    else if (const auto *l = item.getIf<int64_t>())
      out.push_back(static_cast<int32_t>(static_cast<uint32_t>(*l)));
  }
  return out;
}

std::map<int32_t, int32_t> argPriorityMap(const EngineMap &args, const std::string &name) {
  std::map<int32_t, int32_t> out;
  auto it = args.find(name);
  if (it == args.end()) return out;
  const auto *map = it->second.getIf<EngineMap>();
  if (!map) return out;
  for (const auto &[key, value] : *map) {
    int64_t prio = 0;
    if (const auto *i = value.getIf<int32_t>())
      prio = *i;
    else if (const auto *l = value.getIf<int64_t>())
      prio = static_cast<int32_t>(static_cast<uint32_t>(*l));
    else
      continue;
    // The leading decimal digits name the file; a key without them reads as file 0. Digits beyond
    // what fits are ignored rather than wrapped into a different, valid-looking index.
    int64_t index = 0;
    // "12.mkv" gives 12, and "2147483648" is left out below. Stopping at the first value over
    // INT32_MAX also keeps a long run of digits from overflowing index.
    for (char c : key) {
      if (c < '0' || c > '9') break;
      index = index * 10 + (c - '0');
      if (index > INT32_MAX) break;
    }
    if (index > INT32_MAX) continue;
    // Two keys such as "1" and "1a" name the same file; the one visited later wins.
    out[static_cast<int32_t>(index)] = static_cast<int32_t>(prio);
  }
  return out;
}

}  // namespace engine_args

}  // namespace ovra
