/*
 * Runs the torrent channel host on one end of a messenger pair and drives it from the other end
 * through a method channel and an event channel. The host signals its UI work to a window object
 * that drains it, so replies and events need the Qt event loop to be pumped. invoke returns an
 * outcome that the reply callbacks fill in later, call pumps until it is done, and the waiting
 * methods poll collected events or fresh snapshots. A host has to be started before the engine can
 * answer, and events are collected only after listen.
 */
#include "support/engine/engine_channel_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>

#include "embedding/binary_messenger.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "host/torrent/torrent_channel_host.h"
#include "host/torrent/ui_task_message.h"
#include "support/wait.h"

namespace ovra::testing {

// Stands in for the main window: drains the channel host's UI queue on kUiTaskMessage.
class EngineChannelHarness::UiTaskWindow : public QObject {
 public:
  TorrentChannelHost *host = nullptr;
  bool event(QEvent *e) override {
    if (e->type() == static_cast<QEvent::Type>(kUiTaskMessage)) {
      // The pointer is null while no host runs, so a task message still queued after stopHost is
      // swallowed here instead of reaching a destroyed host.
      if (host) host->drainUiTasks();
      return true;
    }
    return QObject::event(e);
  }
};

// Shared with the engine's log callback, which runs on the worker and may outlive a host restart.
struct EngineChannelHarness::LogStore {
  std::mutex mutex;
  std::vector<std::string> lines;
};

bool pumpUntil(const std::function<bool()> &pred, int timeoutMs) { return waitUntil(pred, timeoutMs); }

// The reference points into this outcome or at a shared empty map, so the outcome has to be kept
// alive for as long as the map is read.
const EncodableMap &CallOutcome::map() const {
  static const EncodableMap empty;
  const auto *m = value.getIf<EncodableMap>();
  return m ? *m : empty;
}

std::string CallOutcome::str(const std::string &key) const {
  auto it = map().find(key);
  // An entry that is present but holds another type is treated like an absent one.
  if (it == map().end() || !it->second.is<std::string>()) return {};
  return it->second.get<std::string>();
}

EngineChannelHarness::EngineChannelHarness()
    : log_(std::make_shared<LogStore>()),
      pair_(std::make_unique<BinaryMessengerPair>()),
      window_(std::make_unique<UiTaskWindow>()) {
  app_ = std::make_unique<MethodChannel>(pair_->appSide(), "com.tmlq.ovra/torrent", &StandardMethodCodec::instance());
  appEvents_ = std::make_unique<EventChannel>(pair_->appSide(), "com.tmlq.ovra/torrent_events",
                                              &StandardMethodCodec::instance());
}

EngineChannelHarness::~EngineChannelHarness() {
  // Ended before the host stops, so nothing more is added to events_ during the shutdown.
  subscription_.reset();
  stopHost();
  // Late replies and events for the gone host are dropped here rather than in a later test.
  QCoreApplication::processEvents();
}

EngineOptions EngineChannelHarness::loopbackOptions(std::vector<std::string> listen) const {
  auto options = loopbackEngineOptions(path("metadata"), clock_, std::move(listen));
  options.log = [log = log_](const std::string &line) {
    std::lock_guard lock(log->mutex);
    log->lines.push_back(line);
  };
  return options;
}

void EngineChannelHarness::startHost() { startHost(loopbackOptions()); }

void EngineChannelHarness::startHost(EngineOptions options) {
  stopHost();
  host_ = TorrentChannelHost::create(pair_->hostSide(), window_.get(), std::move(options));
  // Set before the channels are registered, so that UI tasks caused by the first calls already
  // find a host to drain them.
  window_->host = host_.get();
  host_->registerChannels();
}

void EngineChannelHarness::stopHost() {
  if (!host_) return;
  // The window still points at the host during shutdown; the pointer is cleared before the host is
  // destroyed, so no later message can follow it.
  host_->shutdown();
  window_->host = nullptr;
  host_.reset();
}

BinaryMessenger *EngineChannelHarness::appMessenger() const { return pair_->appSide(); }

std::string EngineChannelHarness::path(const std::string &name) const {
  return tmp_.filePath(QString::fromStdString(name)).toStdString();
}

std::vector<std::string> EngineChannelHarness::logLines() const {
  std::lock_guard lock(log_->mutex);
  return log_->lines;
}

int EngineChannelHarness::listeningPort() const {
  static const std::string prefix = "listening on port ";
  int port = 0;
  // The log is kept across host restarts, so the last matching line wins: after "listening on port
  // 5001" and then "listening on port 5002" the result is 5002.
  for (const auto &line : logLines()) {
    if (line.rfind(prefix, 0) == 0) port = std::atoi(line.c_str() + prefix.size());
  }
  return port;
}

void EngineChannelHarness::reportLog(bool failed) const {
  const auto lines = logLines();
  if (failed) {
    for (const auto &line : lines) std::fprintf(stderr, "[torrent] %s\n", line.c_str());
  }
  if (const char *dump = std::getenv("OVRA_TORRENT_LOG_FILE")) {
    std::ofstream out(dump, std::ios::app);
    for (const auto &line : lines) out << line << "\n";
  }
}

std::shared_ptr<CallOutcome> EngineChannelHarness::invoke(const std::string &method, EncodableValue args) {
  // The caller and the three reply callbacks share the outcome, so a reply that comes after the
  // caller stopped waiting still writes to live memory.
  auto out = std::make_shared<CallOutcome>();
  app_->invokeMethod(method, std::move(args),
                     std::make_unique<MethodResultFunctions>(
                         [out](const EncodableValue &v) {
                           out->done = true;
                           out->ok = true;
                           out->value = v;
                         },
                         [out](const std::string &code, const std::string &message, const EncodableValue &details) {
                           out->done = true;
                           out->code = code;
                           out->message = message;
                           out->details = details;
                         },
                         [out] {
                           out->done = true;
                           out->notImplemented = true;
                         }));
  return out;
}

CallOutcome EngineChannelHarness::call(const std::string &method, EncodableValue args, int timeoutMs) {
  auto out = invoke(method, std::move(args));
  // A timeout marks the test as failed but does not end it; the caller then gets an outcome with
  // done and ok both false.
  EXPECT_TRUE(pumpUntil([&] { return out->done; }, timeoutMs)) << "no reply to " << method;
  return *out;
}

void EngineChannelHarness::listen() {
  // Drop the old subscription first: its end removes the app side's handler for the channel name.
  subscription_.reset();
  subscription_ = appEvents_->receiveBroadcastStream(EncodableValue(), [this](const EncodableValue &ev) {
    std::lock_guard lock(eventsMutex_);
    // Events that are not maps are ignored. A new listen does not clear events_, so events from an
    // earlier subscription stay in the snapshots.
    if (const auto *m = ev.getIf<EncodableMap>()) events_.push_back(*m);
  });
  // The listen call travels through the event loop; let it land before the test goes on.
  QCoreApplication::processEvents();
  // The predicate never holds, so this simply pumps the event loop for the full 20 ms.
  pumpUntil([] { return false; }, 20);
}

void EngineChannelHarness::cancelListen() {
  subscription_.reset();
  pumpUntil([] { return false; }, 20);
}

std::vector<EncodableMap> EngineChannelHarness::eventsSnapshot() const {
  std::lock_guard lock(eventsMutex_);
  return events_;
}

std::vector<EncodableMap> EngineChannelHarness::eventsOf(const std::string &taskId, const std::string &type) const {
  std::vector<EncodableMap> out;
  // Filters a copy, so the lock is not held meanwhile. Every event needs a "taskId" entry, because
  // at() has no fallback; an empty type lets all events of the task through.
  for (const auto &e : eventsSnapshot()) {
    if (e.at("taskId").get<std::string>() != taskId) continue;
    if (!type.empty() && e.at("type").get<std::string>() != type) continue;
    out.push_back(e);
  }
  return out;
}

bool EngineChannelHarness::waitForEvent(const std::string &taskId, const std::string &type, const std::string &message,
                                        int timeoutMs) {
  return pumpUntil(
      [&] {
        // Each round searches everything collected so far, so an event that arrived before the
        // wait began satisfies it at once. To wait for a second event of the same type, a test has
        // to count the results of eventsOf.
        for (const auto &e : eventsOf(taskId, type)) {
          if (message.empty()) return true;
          const auto &m = e.at("message");
          if (m.is<std::string>() && m.get<std::string>() == message) return true;
        }
        return false;
      },
      timeoutMs);
}

bool EngineChannelHarness::waitForSnapshot(const std::string &taskId,
                                           const std::function<bool(const EncodableMap &)> &pred, int timeoutMs) {
  return pumpUntil(
      [&] {
        auto out = invoke("getTaskSnapshot", EncodableMap{{"taskId", taskId}});
        // Each poll sends a new request and gives its reply up to 5 seconds, so the whole wait can
        // run past timeoutMs: with 20000, a poll begun at 19900 may last until about 24900. An
        // error reply counts as "not yet" and the request is repeated.
        pumpUntil([&] { return out->done; }, 5000);
        return out->ok && pred(out->map());
      },
      timeoutMs);
}

}  // namespace ovra::testing
