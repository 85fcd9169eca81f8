/*
 * Joins two messenger pairs so that app calls are recorded on their way to the torrent engine and
 * their result codes on the way back. The constructor installs all handlers: a method call is
 * noted, then answered here as not implemented or forwarded, while event traffic passes unchanged
 * in both directions. The handlers share the call list, the refused methods and the held reply
 * with the relay object, so changes made through its methods apply from the next call on.
 */
#include "support/engine/engine_relay.h"

#include "app/downloads/domain/engine/torrent_bridge.h"
#include "embedding/standard_codec.h"
#include "support/engine/engine_test_options.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>

namespace ovra::testing {

EngineOptions loopbackEngineOptions(const std::string &metadataDir) {
  // The temporary clock may go away, as its function keeps a share of the offset. Nobody can move
  // that offset, so the engine sees plain system time.
  EngineOptions o = loopbackEngineOptions(metadataDir, EngineTestClock());
  o.log = [](const std::string &line) {
    if (qEnvironmentVariableIsSet("OVRA_ENGINE_LOG")) std::fprintf(stderr, "[engine] %s\n", line.c_str());
  };
  return o;
}

EngineRelay::EngineRelay() {
  BinaryMessenger *relayIn = appPair_.hostSide();
  BinaryMessenger *relayOut = engine_.appMessenger();
  auto calls = calls_;
  auto notImplemented = notImplemented_;
  auto held = held_;
  relayIn->setMessageHandler(kTorrentMethodChannel, [relayOut, calls, notImplemented, held](
                                                        const uint8_t *data, size_t size, BinaryReply reply) {
    const auto call = StandardMethodCodec::instance().decodeMethodCall(data, size);
    // The reply handler finds its entry by index, because later calls can grow the vector and move
    // its elements.
    std::size_t index = calls->size();
    // Bytes that do not decode are listed as "?" without arguments and are still forwarded.
    calls->push_back(RecordedCall{call ? call->methodName() : std::string("?"),
                                  call ? jsonFromEncodable(call->arguments()) : JsonMap(),
                                  false,
                                  {}});
    if (call &&
        std::find(notImplemented->begin(), notImplemented->end(), call->methodName()) != notImplemented->end()) {
      calls->back().answered = true;
      calls->back().errorCode = "NOT_IMPLEMENTED";
      const auto out =
          StandardMethodCodec::instance().encodeErrorEnvelope("NOT_IMPLEMENTED", "Windows 本地流能力尚未接入");
      reply(out.data(), out.size());
      return;
    }
    const bool hold = !held->method.empty() && held->method == calls->back().method;
    // The request is used up when the call goes out, not when its reply comes, so a second call of
    // the same method made meanwhile is answered normally.
    if (hold) held->method.clear();
    relayOut->send(kTorrentMethodChannel, data, size,
                   [calls, index, reply, hold, held](const uint8_t *out, size_t outSize) {
                     // If clearCalls emptied the list in the meantime, the index lies past its end
                     // and the outcome is not recorded.
                     if (index < calls->size()) {
                       RecordedCall &recorded = (*calls)[index];
                       recorded.answered = true;
                       const auto envelope = StandardMethodCodec::instance().decodeResponseEnvelope(
                           std::span<const uint8_t>(out, out ? outSize : 0));
                       if (!envelope) {
                         recorded.errorCode = "malformed";
                       } else if (envelope->kind == MethodReply::Kind::Error) {
                         recorded.errorCode = envelope->code;
                       } else if (envelope->kind == MethodReply::Kind::NotImplemented) {
                         recorded.errorCode = "not_implemented";
                       }
                     }
                     if (hold) {
                       // A null reply is stored as no bytes, which releaseHeldReply turns back
                       // into a null pointer.
                       held->bytes.assign(out, out ? out + outSize : out);
                       held->reply = reply;
                       return;
                     }
                     reply(out, outSize);
                   });
  });
  // listen/cancel go to the engine; events come back from it.
  relayIn->setMessageHandler(kTorrentEventChannel, [relayOut](const uint8_t *data, size_t size, BinaryReply reply) {
    relayOut->send(kTorrentEventChannel, data, size, [reply](const uint8_t *out, size_t outSize) {
      if (reply) reply(out, outSize);
    });
  });
  relayOut->setMessageHandler(kTorrentEventChannel, [relayIn](const uint8_t *data, size_t size, BinaryReply reply) {
    relayIn->send(kTorrentEventChannel, data, size, [reply](const uint8_t *out, size_t outSize) {
      if (reply) reply(out, outSize);
    });
  });
}

// Members are destroyed in reverse order, so appPair_ would go before the engine; stopping here
// lets the engine shut down while both pairs still exist.
EngineRelay::~EngineRelay() { stopEngine(); }

void EngineRelay::startEngine(EngineOptions options) { engine_.startHost(std::move(options)); }

void EngineRelay::stopEngine() { engine_.stopHost(); }

void EngineRelay::holdNextReply(const std::string &method) { held_->method = method; }

void EngineRelay::releaseHeldReply() {
  if (!held_->reply) return;
  // The held state is emptied before the reply is delivered, so the app's reaction to it already
  // sees replyHeld() as false and may start another hold.
  const BinaryReply reply = std::move(held_->reply);
  held_->reply = nullptr;
  const std::vector<uint8_t> bytes = std::move(held_->bytes);
  reply(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

std::vector<RecordedCall> EngineRelay::callsOf(const std::string &method) const {
  std::vector<RecordedCall> out;
  for (const RecordedCall &c : *calls_) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

}  // namespace ovra::testing
