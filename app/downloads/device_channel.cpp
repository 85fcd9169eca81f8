/*
 * Wraps callback-style platform channels as coroutines and builds the device state service on
 * them. callDeviceChannel turns one method call into a DeviceChannelReply. The service's start()
 * reads the state once through it, publishes the result and then subscribes to the event stream,
 * whose events go through the same publish(). current_ holds the latest state, and disposed_
 * silences later signals.
 */
#include "app/downloads/device_channel.h"

#include "app/downloads/torrent_bridge.h"
#include "embedding/binary_messenger.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <optional>

namespace ovra {

QCoro::Task<DeviceChannelReply> callDeviceChannel(const MethodChannel* channel, std::string method) {
  // A null channel means the service was built without a messenger; answering notImplemented
  // spares callers a check of their own.
  if (!channel) co_return DeviceChannelReply{DeviceChannelReply::Kind::notImplemented, {}, {}, {}};
  // The answer lands in a shared slot; the promise only says the call is over. A call whose connection
  // went away finishes with the slot empty.
  auto slot = std::make_shared<std::optional<DeviceChannelReply>>();
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> future = promise->future();
  promise->start();
  const auto finish = [slot, promise](DeviceChannelReply reply) {
    // The first answer wins: a later one neither overwrites the slot nor finishes the promise
    // again.
    if (slot->has_value()) return;
    *slot = std::move(reply);
    promise->finish();
  };
  auto result = std::make_unique<MethodResultFunctions>(
      [finish](const EncodableValue& value) {
        finish(DeviceChannelReply{DeviceChannelReply::Kind::success, value, {}, {}});
      },
      [finish](const std::string& code, const std::string& message, const EncodableValue&) {
        finish(DeviceChannelReply{DeviceChannelReply::Kind::error, {}, QString::fromStdString(code),
                                  QString::fromStdString(message)});
      },
      [finish] { finish(DeviceChannelReply{DeviceChannelReply::Kind::notImplemented, {}, {}, {}}); });
  // The method is invoked with an empty value as its arguments.
  channel->invokeMethod(method, EncodableValue(), std::move(result));
  co_await future;
  co_return slot->value_or(DeviceChannelReply{});
}

// self_ is a shared holder of this. Stream handlers keep weak references to it, so they can tell
// whether the service still exists.
ChannelDeviceStateService::ChannelDeviceStateService(BinaryMessenger* messenger, QObject* parent)
    : DeviceStateService(parent), self_(std::make_shared<ChannelDeviceStateService*>(this)) {
  if (messenger) {
    methods_ = std::make_unique<MethodChannel>(messenger, kDeviceStateChannel, &StandardMethodCodec::instance());
    events_ = std::make_unique<EventChannel>(messenger, kDeviceStateEventChannel, &StandardMethodCodec::instance());
  }
}

ChannelDeviceStateService::~ChannelDeviceStateService() {
  // The subscription ends first, then self_ is released, so a handler called afterwards fails to
  // lock its weak reference and does nothing.
  subscription_.reset();
  self_.reset();
}

QCoro::Task<DeviceState> ChannelDeviceStateService::start() {
  // Repeated calls start no second read. One made while the first read is pending gets current_ as
  // it stands then.
  if (started_) co_return DeviceState(current_);
  started_ = true;
  QPointer<ChannelDeviceStateService> alive(this);
  const DeviceState state = co_await read();
  // The service may be destroyed during the wait, so alive is tested before the member disposed_.
  // In both cases the caller still gets the state read, but nothing is published or subscribed.
  if (!alive || disposed_) co_return DeviceState(state);
  // The snapshot is published before listening begins, so it cannot overwrite a newer state from
  // the stream. current_ is returned because it may have moved on by then.
  publish(state);
  listen();
  co_return DeviceState(current_);
}

QCoro::Task<DeviceState> ChannelDeviceStateService::read() {
  const DeviceChannelReply reply = co_await callDeviceChannel(methods_.get(), "getDeviceState");
  switch (reply.kind) {
    case DeviceChannelReply::Kind::success:
      // A reply of another shape is treated like a platform without support, as are the error and
      // notImplemented replies; a lost call throws instead.
      if (!reply.value.is<EncodableMap>()) co_return DeviceState::unsupported();
      co_return DeviceState::fromMap(jsonFromEncodable(reply.value));
    case DeviceChannelReply::Kind::notImplemented:
      logger_.info(QStringLiteral("device state channel not implemented on this platform"));
      co_return DeviceState::unsupported();
    case DeviceChannelReply::Kind::error:
      logger_.info(QStringLiteral("read device state failed"), {{"code", reply.code}},
                   QStringLiteral("%1: %2").arg(reply.code, reply.message));
      co_return DeviceState::unsupported();
    case DeviceChannelReply::Kind::lost:
      break;
  }
  throw DeviceChannelLost();
}

void ChannelDeviceStateService::listen() {
  // Keeps a single subscription, and does nothing when there was no messenger to create events_.
  if (subscription_ || !events_) return;
  std::weak_ptr<ChannelDeviceStateService*> weak = self_;
  subscription_ = events_->receiveBroadcastStream(
      EncodableValue(),
      [weak](const EncodableValue& event) {
        const auto self = weak.lock();
        // Events that are not maps are dropped, leaving the last state in force.
        if (!self || !event.is<EncodableMap>()) return;
        (*self)->publish(DeviceState::fromMap(jsonFromEncodable(event)));
      },
      [weak](const std::string& code, const std::string& message, const EncodableValue&) {
        // The subscription stays: a platform that reports again later is still heard.
        if (const auto self = weak.lock()) {
          (*self)->logger_.info(QStringLiteral("device state stream unavailable"),
                                {{"code", QString::fromStdString(code)}},
                                QString::fromStdString(code + ": " + message));
        }
      });
}

void ChannelDeviceStateService::publish(const DeviceState& state) {
  // Compared before current_ is replaced. A state equal to the stored one emits nothing, so a
  // first read that matches the initial value gives no changed() signal. After dispose() the value
  // is still stored, but silently.
  const bool differs = !(state == current_);
  current_ = state;
  if (differs && !disposed_) emit changed(current_);
}

void ChannelDeviceStateService::dispose() {
  // The flag also stops a start() that is still waiting for its read from publishing or
  // subscribing afterwards.
  disposed_ = true;
  subscription_.reset();
}

}  // namespace ovra
