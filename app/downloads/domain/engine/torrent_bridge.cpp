/*
 * Carries calls and events between the app and the native torrent engine over two platform
 * channels, converting JSON to the channel's encoding and back. invoke() sends a call, waits for
 * its future and turns the reply into a value or a NativeError. listen() shares one event
 * subscription among all listeners: the first opens it and the removal of the last closes it.
 * Callbacks and listener handles reach the bridge through a weak reference to self_, so they may
 * outlive it.
 */
#include "app/downloads/domain/engine/torrent_bridge.h"

#include "embedding/binary_messenger.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>

#include <sstream>

namespace ovra {

namespace {

// One answer from the host. The kind decides which fields count: value for a success; code,
// message and details for an error; none for notImplemented.
struct BridgeReply {
  enum class Kind { success, error, notImplemented } kind = Kind::success;
  JsonMap value;
  QString code;
  QString message;
  JsonMap details;
};

const QString kChannelName = QString::fromLatin1(kTorrentMethodChannel);

// Sorts host codes into the app's error kinds. An unlisted code becomes nativeChannelFailure, and
// the callers put the original code on the error as well, so it is not lost.
AppErrorCode kindForChannelCode(const QString &code) {
  if (code == QLatin1String(kErrNotImplemented)) return AppErrorCode::notImplemented;
  if (code == QLatin1String(kErrEngineUnavailable)) return AppErrorCode::torrentEngineUnavailable;
  if (code == QLatin1String(kErrMetadataFailed)) return AppErrorCode::torrentMetadataFailed;
  if (code == QLatin1String(kErrNotFound)) return AppErrorCode::torrentNotFound;
  if (code == QLatin1String(kErrMetadataTimeout)) return AppErrorCode::torrentMetadataTimeout;
  if (code == QLatin1String(kErrTaskFailed)) return AppErrorCode::torrentTaskFailed;
  if (code == QLatin1String(kErrInvalidArgument)) return AppErrorCode::validationFailed;
  return AppErrorCode::nativeChannelFailure;
}

// Sends one call; the returned future finishes when the call is answered or dropped unanswered (then the
// slot stays empty). The promise lives only in the answer callbacks.
QFuture<void> sendBridgeCall(const MethodChannel *methods, const QString &method, const JsonMap &arguments,
                             const std::shared_ptr<std::optional<BridgeReply>> &slot) {
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> future = promise->future();
  promise->start();
  const auto finish = [promise, slot](BridgeReply reply) {
    // The first answer wins. Finishing wakes the waiting call, which then reads the slot, so a
    // later answer must not overwrite it.
    if (slot->has_value()) return;
    *slot = std::move(reply);
    promise->finish();
  };
  // Without a method channel the call is answered on the spot, and the caller awaits a future that
  // has already finished.
  if (!methods) {
    finish(BridgeReply{BridgeReply::Kind::notImplemented, {}, {}, {}, {}});
    return future;
  }
  auto result = std::make_unique<MethodResultFunctions>(
      [finish](const EncodableValue &value) {
        BridgeReply reply;
        // Callers always get an object: a success that carries null, a number or a list is turned
        // into an empty one.
        reply.value = value.is<EncodableMap>() ? jsonFromEncodable(value) : JsonMap::object();
        finish(std::move(reply));
      },
      [finish](const std::string &code, const std::string &message, const EncodableValue &details) {
        finish(BridgeReply{BridgeReply::Kind::error, {}, fromStd(code), fromStd(message), jsonFromEncodable(details)});
      },
      [finish]() {
        finish(BridgeReply{BridgeReply::Kind::notImplemented, {}, {}, {}, {}});
      });
  const EncodableValue encoded = arguments.is_null() ? EncodableValue() : encodableFromJson(arguments);
  methods->invokeMethod(method.toStdString(), encoded, std::move(result));
  return future;
}

// The text form of the host's details (its JSON text).
QString detailsText(const JsonMap &details) { return QString::fromStdString(details.dump()); }

}  // namespace

// Builds the app's error from a host error. The method name is always recorded, while host details
// are added only when they say something: null and {} are left out, {"id":7} is stored as its JSON
// text. An empty message is replaced by a general text ending in the method name.
AppErrorPtr mapTorrentChannelError(const QString &code, const QString &message, const JsonMap &details,
                                   const QString &method, const QString &stackTrace) {
  JsonMap out = JsonMap::object();
  out["method"] = method;
  if (!details.is_null() && !(details.is_object() && details.empty())) out["nativeDetails"] = detailsText(details);
  const QString text = message.isEmpty() ? QStringLiteral("Native 调用失败：") + method : message;
  return std::make_shared<NativeError>(kindForChannelCode(code), text, out, nullptr, stackTrace, false, code,
                                       kChannelName);
}

// Converts recursively, so nested lists and maps are handled at any depth. Whatever is not null, a
// scalar or a list is read as a map at the end, so a new value type needs its own branch before
// that.
JsonMap jsonFromEncodable(const EncodableValue &value) {
  if (value.isNull()) return JsonMap();
  if (const bool *b = value.getIf<bool>()) return JsonMap(*b);
  if (value.isInteger()) return JsonMap(qint64(value.integerValue()));
  if (const double *d = value.getIf<double>()) return JsonMap(*d);
  if (const std::string *s = value.getIf<std::string>()) return JsonMap(*s);
  if (const EncodableList *list = value.getIf<EncodableList>()) {
    JsonMap out = JsonMap::array();
    for (const EncodableValue &item : *list) out.push_back(jsonFromEncodable(item));
    return out;
  }
  JsonMap out = JsonMap::object();
  for (const auto &[key, item] : value.get<EncodableMap>()) out[key] = jsonFromEncodable(item);
  return out;
}

// The reverse direction. Integers are always sent as 64-bit, so 5 leaves as int64_t, and JSON null
// matches no branch and becomes the empty value at the end.
EncodableValue encodableFromJson(const JsonMap &value) {
  if (value.is_boolean()) return EncodableValue(value.get<bool>());
  if (value.is_number_integer()) return EncodableValue(int64_t(value.get<qint64>()));
  if (value.is_number_float()) return EncodableValue(value.get<double>());
  if (value.is_string()) return EncodableValue(value.get<std::string>());
  if (value.is_array()) {
    EncodableList out;
    for (const JsonMap &item : value) out.push_back(encodableFromJson(item));
    return EncodableValue(std::move(out));
  }
  if (value.is_object()) {
    EncodableMap out;
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = encodableFromJson(it.value());
    return EncodableValue(std::move(out));
  }
  return EncodableValue();
}

// The lock fails once the bridge is gone, so a handle may be destroyed after it.
TorrentBridge::Listening::~Listening() {
  if (auto bridge = bridge_.lock()) (*bridge)->removeListener(id_);
}

// A null messenger is allowed: no channels are made, invoke() then fails with the
// engine-unavailable error, and listen() registers listeners that receive nothing.
TorrentBridge::TorrentBridge(BinaryMessenger *messenger)
    : messenger_(messenger), self_(std::make_shared<TorrentBridge *>(this)) {
  if (messenger_) {
    methods_ = std::make_unique<MethodChannel>(messenger_, kTorrentMethodChannel, &StandardMethodCodec::instance());
    events_ = std::make_unique<EventChannel>(messenger_, kTorrentEventChannel, &StandardMethodCodec::instance());
  }
}

// The event stream is closed before self_ is released; after that, a callback still in flight
// finds its weak reference expired and does nothing.
TorrentBridge::~TorrentBridge() {
  subscription_.reset();
  self_.reset();
}

QCoro::Task<JsonMap> TorrentBridge::invoke(QString method, JsonMap arguments) {
  // The reply lands in a shared slot; the future only signals that the call is over. The promise is owned
  // by the call's answer callbacks alone (never by this frame): when the connection drops the call unanswered
  // (the engine stopping with calls queued, either side's messenger destroyed, a reply to a side already
  // gone), the callbacks go, the promise's destructor finishes the future, and this call ends with the
  // "engine closed" error below instead of waiting for ever.
  auto slot = std::make_shared<std::optional<BridgeReply>>();
  // The method name and arguments are taken by value because they live in the coroutine's frame;
  // the name is needed again after the await for the error.
  QFuture<void> future = sendBridgeCall(methods_.get(), method, arguments, slot);
  co_await future;
  if (!slot->has_value()) {
    throw NativeError(AppErrorCode::torrentEngineUnavailable, QStringLiteral("下载引擎已关闭"), {{"method", method}},
                      nullptr, {}, false, std::nullopt, kChannelName);
  }
  const BridgeReply reply = **slot;
  switch (reply.kind) {
    case BridgeReply::Kind::success:
      co_return JsonMap(reply.value);
    case BridgeReply::Kind::error: {
      const AppErrorPtr error = mapTorrentChannelError(reply.code, reply.message, reply.details, method);
      logger_.warning(QStringLiteral("native call failed"), {{"method", method}, {"code", reply.code}}, error);
      // Throws the mapped error, so this case does not run on into the next.
      error->raise();
    }
    case BridgeReply::Kind::notImplemented:
      break;
  }
  // Reached when the host has no handler or when there is no method channel at all. The error kind
  // equals the one for a closed engine; only the text differs.
  throw NativeError(AppErrorCode::torrentEngineUnavailable, QStringLiteral("当前平台未注册下载引擎实现"), {}, nullptr,
                    {}, false, std::nullopt, kChannelName);
}

std::unique_ptr<TorrentBridge::Listening> TorrentBridge::listen(EventFn onEvent, ErrorFn onError) {
  const quint64 id = nextListenerId_++;
  // The listener is registered before the stream is opened, so an event delivered while
  // subscribing already finds it.
  listeners_.push_back(Listener{id, std::move(onEvent), std::move(onError)});
  // Later listeners join the open stream, and the host sees a single subscription however many
  // there are.
  if (events_ && !subscription_) {
    std::weak_ptr<TorrentBridge *> weak = self_;
    subscription_ = events_->receiveBroadcastStream(
        EncodableValue(),
        [weak](const EncodableValue &event) {
          if (auto self = weak.lock()) {
            (*self)->deliver(event.is<EncodableMap>() ? jsonFromEncodable(event) : JsonMap::object());
          }
        },
        [weak](const std::string &code, const std::string &message, const EncodableValue &details) {
          if (auto self = weak.lock()) {
            (*self)->deliverError(std::make_shared<NativeError>(
                kindForChannelCode(fromStd(code)), fromStd(message),
                JsonMap{{"nativeDetails", detailsText(jsonFromEncodable(details))}}, nullptr, QString(), false,
                fromStd(code), QString::fromLatin1(kTorrentEventChannel)));
          }
        });
  }
  // The caller owns the registration: dropping the returned handle removes the listener, so it has
  // to be kept for as long as events are wanted.
  return std::unique_ptr<Listening>(new Listening(self_, id));
}

void TorrentBridge::removeListener(quint64 id) {
  std::erase_if(listeners_, [id](const Listener &l) { return l.id == id; });
  // Closes the host's stream when nobody listens; the next listen() opens it again.
  if (listeners_.empty()) subscription_.reset();
}

void TorrentBridge::deliver(const JsonMap &event) {
  // A listener may remove itself (or others) while handling: iterate over a copy of the ids.
  std::vector<quint64> ids;
  for (const Listener &l : listeners_) ids.push_back(l.id);
  for (quint64 id : ids) {
    // Each id is looked up afresh because the previous handler may have changed the list. With
    // listeners 4, 5 and 6, if 4 removes 5 then 5 is skipped and 6 still gets the event. A
    // listener added meanwhile waits for the next one.
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Listener &l) { return l.id == id; });
    if (it == listeners_.end()) continue;
    // Calls a copy, because a handler that removes its own listener would otherwise destroy the
    // function while it runs.
    EventFn fn = it->onEvent;
    if (fn) fn(event);
  }
}

void TorrentBridge::deliverError(const AppErrorPtr &error) {
  // Copies the handlers first, so a handler that changes the listener list does not disturb the
  // loop.
  std::vector<ErrorFn> fns;
  for (const Listener &l : listeners_) fns.push_back(l.onError);
  for (const ErrorFn &fn : fns) {
    if (fn) fn(error);
  }
}

}  // namespace ovra
