#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "embedding/binary_messenger.h"
#include "embedding/embedding_export.h"
#include "embedding/encodable_value.h"
#include "embedding/standard_codec.h"

namespace ovra {

namespace embedding_detail {
struct EventStreamState;
struct EventSubscriptionState;
}  // namespace embedding_detail

// The sending end of one listener's event stream. Once the listener cancelled, a newer listen replaced it,
// the stream handler was removed or the messenger is gone, every call is a no-op: a late event can never
// reach a listener that asked to stop.
class OVRA_EMBEDDING_API EventSink {
 public:
  EventSink(std::weak_ptr<embedding_detail::EventStreamState> stream, uint64_t generation);
  ~EventSink();
  EventSink(const EventSink &) = delete;
  EventSink &operator=(const EventSink &) = delete;

  void success(const EncodableValue &event = EncodableValue());
  void error(const std::string &code, const std::string &message = {},
             const EncodableValue &details = EncodableValue());
  void endOfStream();

  bool isActive() const;

 private:
  void send(std::vector<uint8_t> bytes) const;

  std::weak_ptr<embedding_detail::EventStreamState> stream_;
  uint64_t generation_;
};

struct OVRA_EMBEDDING_API StreamHandlerError {
  StreamHandlerError(std::string code, std::string message, EncodableValue details = EncodableValue())
      : code(std::move(code)), message(std::move(message)), details(std::move(details)) {}
  std::string code;
  std::string message;
  EncodableValue details;
};

// The host side's answer to listen and cancel. Returning an error answers the listener's call with it.
class OVRA_EMBEDDING_API StreamHandler {
 public:
  virtual ~StreamHandler();
  virtual std::unique_ptr<StreamHandlerError> onListen(const EncodableValue *arguments,
                                                       std::unique_ptr<EventSink> events) = 0;
  virtual std::unique_ptr<StreamHandlerError> onCancel(const EncodableValue *arguments) = 0;
};

class OVRA_EMBEDDING_API StreamHandlerFunctions : public StreamHandler {
 public:
  using ListenFn = std::function<std::unique_ptr<StreamHandlerError>(const EncodableValue *arguments,
                                                                     std::unique_ptr<EventSink> events)>;
  using CancelFn = std::function<std::unique_ptr<StreamHandlerError>(const EncodableValue *arguments)>;

  StreamHandlerFunctions(ListenFn onListen, CancelFn onCancel);
  ~StreamHandlerFunctions() override;

  std::unique_ptr<StreamHandlerError> onListen(const EncodableValue *arguments,
                                               std::unique_ptr<EventSink> events) override;
  std::unique_ptr<StreamHandlerError> onCancel(const EncodableValue *arguments) override;

 private:
  ListenFn listen_;
  CancelFn cancel_;
};

// The listening side's handle on one stream. Destroying it, or cancel(), stops the stream: the event
// callbacks are not called any more and "cancel" is sent to the other side (once).
class OVRA_EMBEDDING_API EventSubscription {
 public:
  explicit EventSubscription(std::shared_ptr<embedding_detail::EventSubscriptionState> state);
  ~EventSubscription();
  EventSubscription(const EventSubscription &) = delete;
  EventSubscription &operator=(const EventSubscription &) = delete;

  void cancel();
  bool isActive() const;

 private:
  std::shared_ptr<embedding_detail::EventSubscriptionState> state_;
};

// A named stream of events. The host side installs a StreamHandler; the listening side (the app) calls
// receiveBroadcastStream, which sends "listen" and receives events as messages on the same name.
// One listener per channel name at a time on the listening side: a new subscription supersedes the old one
// (which goes quiet without sending "cancel"; the other side replaces its sink on the new listen).
class OVRA_EMBEDDING_API EventChannel {
 public:
  using EventFn = std::function<void(const EncodableValue &event)>;
  using ErrorFn =
      std::function<void(const std::string &code, const std::string &message, const EncodableValue &details)>;
  using DoneFn = std::function<void()>;

  EventChannel(BinaryMessenger *messenger, std::string name, const StandardMethodCodec *codec);
  ~EventChannel();

  const std::string &name() const { return name_; }

  // Host side. nullptr removes the handler, which also silences every sink it handed out.
  void setStreamHandler(std::unique_ptr<StreamHandler> handler);

  // Listening side. A failed listen (error reply or no handler on the other side) is reported to onError;
  // "not implemented" comes as code "not_implemented".
  std::unique_ptr<EventSubscription> receiveBroadcastStream(const EncodableValue &arguments, EventFn onEvent,
                                                            ErrorFn onError = {}, DoneFn onDone = {});

 private:
  BinaryMessenger *messenger_;
  std::string name_;
  const StandardMethodCodec *codec_;
};

}  // namespace ovra
