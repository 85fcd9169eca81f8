#pragma once

// The download engine behind its real channels, for tests on either side of them.
//
//   EngineChannelHarness engine;        // a messenger pair and a temporary folder; no engine yet
//   engine.startHost();                 // the torrent channel host on the host side, loopback-only settings
//   engine.listen();                    // optional: collect the event channel's events here
//   auto reply = engine.call("addMagnet", EncodableMap{{"magnet", seeder.magnet()}});
//   engine.waitForEvent(taskId, "completed");
//
// App-side code under test talks to the engine through appMessenger() instead (then do not call listen():
// the app side has one handler per event channel name). Replies and events reach the UI thread through the
// host's UI task queue, which a small window object here drains, so every wait pumps the Qt event loop:
// a QCoreApplication must exist. Use it from the UI thread only.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QTemporaryDir>

#include "embedding/encodable_value.h"
#include "host/torrent/engine_types.h"
#include "support/engine/engine_test_options.h"

namespace ovra {
class BinaryMessenger;
class BinaryMessengerPair;
class EventChannel;
class EventSubscription;
class MethodChannel;
class TorrentChannelHost;
}  // namespace ovra

namespace ovra::testing {

// Pumps the Qt event loop until pred holds or timeoutMs of real time passed; returns pred().
bool pumpUntil(const std::function<bool()> &pred, int timeoutMs = 15000);

// What one method call was answered with.
struct CallOutcome {
  bool done = false;
  bool ok = false;
  bool notImplemented = false;
  EncodableValue value;
  std::string code;
  std::string message;
  EncodableValue details;

  const EncodableMap &map() const;                // the success value as a map (empty if it is none)
  std::string str(const std::string &key) const;  // a text entry of map(), empty if absent
};

class EngineChannelHarness {
 public:
  EngineChannelHarness();
  virtual ~EngineChannelHarness();
  EngineChannelHarness(const EngineChannelHarness &) = delete;
  EngineChannelHarness &operator=(const EngineChannelHarness &) = delete;

  // Loopback settings (see loopbackEngineOptions) with this harness's clock, a metadata folder inside its
  // temporary folder, and its log capture.
  EngineOptions loopbackOptions(std::vector<std::string> listen = {"127.0.0.1:0"}) const;
  void startHost();  // with loopbackOptions(); restarts a running host
  void startHost(EngineOptions options);
  void stopHost();
  TorrentChannelHost *host() const { return host_.get(); }
  BinaryMessenger *appMessenger() const;

  const EngineTestClock &engineClock() const { return clock_; }
  // A path inside the harness's temporary folder (nothing is created).
  std::string path(const std::string &name) const;
  // The engine's log lines so far (options made by loopbackOptions log here).
  std::vector<std::string> logLines() const;
  // The port from the engine's "listening on port N" line, 0 before the session listens.
  int listeningPort() const;
  // Prints the log to stderr when failed; appends it to $OVRA_TORRENT_LOG_FILE when that is set.
  void reportLog(bool failed) const;

  // App-side calls on the torrent method channel. invoke() returns at once; call() pumps until the
  // reply came (a missing reply fails the running test).
  std::shared_ptr<CallOutcome> invoke(const std::string &method, EncodableValue args = EncodableMap{});
  CallOutcome call(const std::string &method, EncodableValue args = EncodableMap{}, int timeoutMs = 15000);

  // Events of the torrent event channel, collected from listen() until cancelListen().
  void listen();
  void cancelListen();
  std::vector<EncodableMap> eventsSnapshot() const;
  std::vector<EncodableMap> eventsOf(const std::string &taskId, const std::string &type = {}) const;
  // Waits for an event of the task and type (and, when given, with this message text).
  bool waitForEvent(const std::string &taskId, const std::string &type, const std::string &message = {},
                    int timeoutMs = 20000);
  // Polls getTaskSnapshot until pred holds.
  bool waitForSnapshot(const std::string &taskId, const std::function<bool(const EncodableMap &)> &pred,
                       int timeoutMs = 20000);

 private:
  class UiTaskWindow;
  struct LogStore;

  QTemporaryDir tmp_;
  EngineTestClock clock_;
  std::shared_ptr<LogStore> log_;
  std::unique_ptr<BinaryMessengerPair> pair_;
  std::unique_ptr<UiTaskWindow> window_;
  std::unique_ptr<TorrentChannelHost> host_;
  std::unique_ptr<MethodChannel> app_;
  std::unique_ptr<EventChannel> appEvents_;
  std::unique_ptr<EventSubscription> subscription_;
  mutable std::mutex eventsMutex_;
  std::vector<EncodableMap> events_;
};

}  // namespace ovra::testing
