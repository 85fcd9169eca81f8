/*
 * Runs both ends of an event stream over a BinaryMessenger. The listening end registers a handler
 * and sends "listen"; the streaming end decodes that call and gives its StreamHandler an
 * EventSink, whose events travel back under the same channel name. The messenger's handler owns
 * the stream state and the EventSubscription owns the subscription state, while sinks and listener
 * callbacks hold them weakly. A generation number on the streaming end and a table of current
 * listeners on the other keep replaced listeners from acting on their successors.
 */
#include "embedding/event_channel.h"

#include <QtGlobal>

#include <map>
#include <utility>

namespace ovra {

namespace embedding_detail {

// Lives as long as the stream handler's registration in the messenger: sinks hold it weakly.
struct EventStreamState {
  BinaryMessenger *messenger = nullptr;
  std::string name;
  // Held as a plain pointer, so the codec must outlive the registration.
  const StandardMethodCodec *codec = nullptr;
  std::unique_ptr<StreamHandler> handler;
  bool listening = false;
  // Bumped on every listen and cancel, so a sink from an earlier listen goes quiet.
  uint64_t generation = 0;
};

struct EventSubscriptionState {
  BinaryMessenger *messenger = nullptr;
  // The messenger pointer above does not show whether its target still exists; cancel() checks
  // this before using it.
  std::weak_ptr<const void> messengerAlive;
  std::string name;
  const StandardMethodCodec *codec = nullptr;
  // Goes false on cancel, on being superseded or without a messenger, and is not set back; a new
  // listen needs a new state.
  bool active = true;
  EventChannel::EventFn onEvent;
  EventChannel::ErrorFn onError;
  EventChannel::DoneFn onDone;
};

}  // namespace embedding_detail

namespace event_channel_detail {

using embedding_detail::EventStreamState;
using embedding_detail::EventSubscriptionState;

// The listening side's current subscription per messenger side and channel name. A new subscription
// supersedes the old one; only the current one may take the handler away and send "cancel", so dropping a
// replaced subscription (sub = receiveBroadcastStream(...)) cannot end its successor's stream.
using ListenerKey = std::pair<const BinaryMessenger *, std::string>;
// The entries are weak, so being listed here does not keep a dropped subscription alive.
std::map<ListenerKey, std::weak_ptr<EventSubscriptionState>> &currentListeners() {
  static std::map<ListenerKey, std::weak_ptr<EventSubscriptionState>> listeners;
  return listeners;
}

void replyWith(const BinaryReply &reply, const std::vector<uint8_t> &bytes) { reply(bytes.data(), bytes.size()); }

void replyWithHandlerResult(const BinaryReply &reply, const StandardMethodCodec *codec,
                            const std::unique_ptr<StreamHandlerError> &error) {
  if (error)
    replyWith(reply, codec->encodeErrorEnvelope(error->code, error->message, error->details));
  else
    replyWith(reply, codec->encodeSuccessEnvelope());
}

// Handles one call on the streaming end. Bad data and handler errors are answered with an error
// envelope, an unknown method name with an empty reply, which the sender reads as "not
// implemented".
void handleStreamCall(const std::shared_ptr<EventStreamState> &state, const uint8_t *data, size_t size,
                      const BinaryReply &reply) {
  auto call = state->codec->decodeMethodCall(data, size);
  if (!call) {
    qWarning("undecodable stream call on %s", state->name.c_str());
    replyWith(reply, state->codec->encodeErrorEnvelope("invalid_method_call", "The method call could not be decoded."));
    return;
  }
  const EncodableValue *arguments = &call->arguments();
  if (call->methodName() == "listen") {
    // A second listen without a cancel replaces the first listener; its handler is told to let go first.
    if (state->listening) {
      // Cleared before onCancel() so that anything the handler still sends through the old sink is
      // dropped.
      state->listening = false;
      state->handler->onCancel(nullptr);
    }
    // The first listen gets generation 1 and a replacing one 2, so the old sink, still holding 1,
    // stays quiet although listening becomes true again.
    const uint64_t generation = ++state->generation;
    // Must be set before onListen(), because the handler may send its first events from inside
    // that call.
    state->listening = true;
    auto error = state->handler->onListen(arguments, std::make_unique<EventSink>(state, generation));
    // If onListen() runs a nested event loop, another listen or cancel may be handled before it
    // returns. The generation has then moved on, say from 3 to 4, and this error must not stop the
    // newer stream.
    if (error && state->generation == generation) {
      state->listening = false;
      ++state->generation;
    }
    replyWithHandlerResult(reply, state->codec, error);
  } else if (call->methodName() == "cancel") {
    // This is also the answer to a cancel that follows a failed listen, since the failure already
    // cleared the flag.
    if (!state->listening) {
      replyWith(reply, state->codec->encodeErrorEnvelope("error", "No active stream to cancel"));
      return;
    }
    // The stream ends here even if onCancel() then returns an error; the error only travels back
    // in the reply.
    state->listening = false;
    ++state->generation;
    replyWithHandlerResult(reply, state->codec, state->handler->onCancel(arguments));
  } else {
    reply(nullptr, 0);
  }
}

void handleIncomingEvent(const std::shared_ptr<EventSubscriptionState> &state, const uint8_t *data, size_t size) {
  // A superseded subscription may still be held by its owner, so being alive is not enough to
  // receive events.
  if (!state->active) return;
  auto envelope = state->codec->decodeResponseEnvelope(std::span<const uint8_t>(data, data ? size : 0));
  if (!envelope) {
    qWarning("undecodable event on %s", state->name.c_str());
    return;
  }
  switch (envelope->kind) {
    case MethodReply::Kind::Success:
      if (state->onEvent) state->onEvent(envelope->value);
      break;
    case MethodReply::Kind::Error:
      if (state->onError) state->onError(envelope->code, envelope->message, envelope->value);
      break;
    case MethodReply::Kind::NotImplemented:  // an empty message ends the stream
      if (state->onDone) state->onDone();
      break;
  }
}

}  // namespace event_channel_detail

// ---- EventSink ----

EventSink::EventSink(std::weak_ptr<embedding_detail::EventStreamState> stream, uint64_t generation)
    : stream_(std::move(stream)), generation_(generation) {}

EventSink::~EventSink() = default;

bool EventSink::isActive() const {
  auto stream = stream_.lock();
  return stream && stream->listening && stream->generation == generation_;
}

void EventSink::send(std::vector<uint8_t> bytes) const {
  auto stream = stream_.lock();
  if (!stream || !stream->listening || stream->generation != generation_) return;
  stream->messenger->send(stream->name, std::move(bytes));
}

void EventSink::success(const EncodableValue &event) {
  if (auto stream = stream_.lock()) send(stream->codec->encodeSuccessEnvelope(event));
}

void EventSink::error(const std::string &code, const std::string &message, const EncodableValue &details) {
  if (auto stream = stream_.lock()) send(stream->codec->encodeErrorEnvelope(code, message, details));
}

// Sends an empty message and changes no state: the stream counts as listening until a cancel
// arrives, so the handler still gets its onCancel().
void EventSink::endOfStream() { send({}); }

// ---- StreamHandler ----

StreamHandler::~StreamHandler() = default;

StreamHandlerFunctions::StreamHandlerFunctions(ListenFn onListen, CancelFn onCancel)
    : listen_(std::move(onListen)), cancel_(std::move(onCancel)) {}

StreamHandlerFunctions::~StreamHandlerFunctions() = default;

std::unique_ptr<StreamHandlerError> StreamHandlerFunctions::onListen(const EncodableValue *arguments,
                                                                     std::unique_ptr<EventSink> events) {
  // A missing function counts as success; the unused sink is destroyed on return.
  return listen_ ? listen_(arguments, std::move(events)) : nullptr;
}

std::unique_ptr<StreamHandlerError> StreamHandlerFunctions::onCancel(const EncodableValue *arguments) {
  return cancel_ ? cancel_(arguments) : nullptr;
}

// ---- EventSubscription ----

EventSubscription::EventSubscription(std::shared_ptr<embedding_detail::EventSubscriptionState> state)
    : state_(std::move(state)) {}

EventSubscription::~EventSubscription() { cancel(); }

bool EventSubscription::isActive() const { return state_ && state_->active; }

// Works once: a second call, or the destructor after an explicit cancel, returns at the first
// check. The flag is cleared before anything else, so callbacks stop even when the messenger is
// gone or another subscription is current. Only the current listener goes on to remove the handler
// and send "cancel", without asking for an answer.
void EventSubscription::cancel() {
  if (!state_ || !state_->active) return;
  state_->active = false;
  if (state_->messengerAlive.expired()) return;
  auto &listeners = event_channel_detail::currentListeners();
  auto current = listeners.find({state_->messenger, state_->name});
  if (current == listeners.end() || current->second.lock() != state_) return;
  listeners.erase(current);
  state_->messenger->setMessageHandler(state_->name, {});
  state_->messenger->send(state_->name, state_->codec->encodeMethodCall(MethodCall("cancel", EncodableValue())));
}

// ---- EventChannel ----

EventChannel::EventChannel(BinaryMessenger *messenger, std::string name, const StandardMethodCodec *codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec ? codec : &StandardMethodCodec::instance()) {}

EventChannel::~EventChannel() = default;

void EventChannel::setStreamHandler(std::unique_ptr<StreamHandler> handler) {
  if (!messenger_) return;
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  // Each handler gets a fresh state that is not listening yet. Setting another handler on this
  // name drops the old registration and its state, so earlier sinks go quiet without an onCancel()
  // call, and the listener has to send "listen" again.
  auto state = std::make_shared<embedding_detail::EventStreamState>();
  state->messenger = messenger_;
  state->name = name_;
  state->codec = codec_;
  state->handler = std::move(handler);
  messenger_->setMessageHandler(name_, [state](const uint8_t *data, size_t size, BinaryReply reply) {
    event_channel_detail::handleStreamCall(state, data, size, reply);
  });
}

std::unique_ptr<EventSubscription> EventChannel::receiveBroadcastStream(const EncodableValue &arguments,
                                                                        EventFn onEvent, ErrorFn onError,
                                                                        DoneFn onDone) {
  auto state = std::make_shared<embedding_detail::EventSubscriptionState>();
  state->messenger = messenger_;
  state->name = name_;
  state->codec = codec_;
  state->onEvent = std::move(onEvent);
  state->onError = std::move(onError);
  state->onDone = std::move(onDone);
  // Without a messenger the caller still gets an object, never nullptr; it is inactive and runs no
  // callbacks.
  if (!messenger_) {
    state->active = false;
    return std::make_unique<EventSubscription>(state);
  }
  state->messengerAlive = messenger_->liveness();
  // On first use this inserts an empty entry, whose lock() gives null, so there is nothing to
  // supersede.
  auto &current = event_channel_detail::currentListeners()[{messenger_, name_}];
  if (auto previous = current.lock()) previous->active = false;  // superseded; the host replaces its sink
  current = state;

  // The handler holds the state weakly: the subscription owns it, so dropping the subscription ends it.
  std::weak_ptr<embedding_detail::EventSubscriptionState> weak = state;
  messenger_->setMessageHandler(name_, [weak](const uint8_t *data, size_t size, BinaryReply reply) {
    // The locked pointer keeps the state alive during the callback, so the callback may drop its
    // own subscription.
    if (auto s = weak.lock()) event_channel_detail::handleIncomingEvent(s, data, size);
    reply(nullptr, 0);
  });
  messenger_->send(name_, codec_->encodeMethodCall(MethodCall("listen", arguments)),
                   [weak](const uint8_t *data, size_t size) {
                     // Only failures are reported here; a successful listen stays silent. The
                     // subscription remains active after an error, so it still sends "cancel" when
                     // dropped.
                     auto s = weak.lock();
                     if (!s || !s->active || !s->onError) return;
                     auto reply = s->codec->decodeResponseEnvelope(std::span<const uint8_t>(data, data ? size : 0));
                     if (!reply)
                       s->onError("invalid_reply", "The reply could not be decoded.", EncodableValue());
                     else if (reply->kind == MethodReply::Kind::Error)
                       s->onError(reply->code, reply->message, reply->value);
                     else if (reply->kind == MethodReply::Kind::NotImplemented)
                       s->onError("not_implemented", "No stream handler on " + s->name, EncodableValue());
                   });
  return std::make_unique<EventSubscription>(state);
}

}  // namespace ovra
