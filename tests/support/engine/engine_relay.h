#pragma once
// The real torrent engine behind its channel host, reached by the app through a recording relay: the
// app's messenger side talks to the relay, the relay forwards every byte to the engine's side (the engine
// channel harness) and notes each method call with the code of its reply.

#include "app/core/json_qt.h"
#include "embedding/binary_messenger.h"
#include "host/torrent/engine_types.h"
#include "support/engine/engine_channel_harness.h"

#include <memory>
#include <string>
#include <vector>

namespace ovra::testing {

struct RecordedCall {
  std::string method;
  JsonMap arguments;
  bool answered = false;
  std::string errorCode;  // empty for a success
};

// The loopback-only engine settings on the system clock, with the engine's log kept quiet (printed to
// stderr when OVRA_ENGINE_LOG is set).
EngineOptions loopbackEngineOptions(const std::string &metadataDir);

class EngineRelay {
 public:
  EngineRelay();
  ~EngineRelay();

  BinaryMessenger *appMessenger() { return appPair_.appSide(); }
  void startEngine(EngineOptions options);
  void stopEngine();
  bool engineRunning() const { return engine_.host() != nullptr; }

  std::vector<RecordedCall> calls() const { return *calls_; }
  std::vector<RecordedCall> callsOf(const std::string &method) const;
  void clearCalls() { calls_->clear(); }
  // From now on these methods are answered "NOT_IMPLEMENTED" by the relay itself, as a host without them
  // answers; the engine never sees them.
  void answerNotImplemented(std::vector<std::string> methods) { *notImplemented_ = std::move(methods); }

  // The engine's reply to the next call of this method is kept back until releaseHeldReply(): the app
  // waits for it while the engine has already acted and goes on sending events.
  void holdNextReply(const std::string &method);
  // The held reply came from the engine and waits here.
  bool replyHeld() const { return held_->reply != nullptr; }
  void releaseHeldReply();

 private:
  EngineChannelHarness engine_;  // its app side: the relay; its host side: the engine
  BinaryMessengerPair appPair_;  // app side: the app; host side: the relay
  std::shared_ptr<std::vector<RecordedCall>> calls_ = std::make_shared<std::vector<RecordedCall>>();
  std::shared_ptr<std::vector<std::string>> notImplemented_ = std::make_shared<std::vector<std::string>>();
  struct Held {
    std::string method;  // the method whose next reply is kept; empty when none is wanted
    std::vector<uint8_t> bytes;
    BinaryReply reply;
  };
  std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

}  // namespace ovra::testing
