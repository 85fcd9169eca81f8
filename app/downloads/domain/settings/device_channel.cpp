/*
 * Follows the device state through two channels: a method channel for a single read and an event
 * channel for later reports. start() reads, publishes and then listens, and both paths end in
 * publish(), which keeps current_ and emits only on a difference. Event callbacks reach the
 * service through a weak pointer to self_, so a report arriving after destruction finds nothing to
 * call. Disposal ends the subscription and silences the signal.
 */
#include "app/downloads/domain/settings/device_channel.h"

#include "app/downloads/domain/engine/torrent_bridge.h"
#include "embedding/binary_messenger.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/standard_codec.h"

#include <QPointer>

namespace ovra {

ChannelDeviceStateService::ChannelDeviceStateService(BinaryMessenger *messenger, QObject *parent)
    : DeviceStateService(parent), self_(std::make_shared<ChannelDeviceStateService *>(this)) {
  if (messenger) {
    methods_ = std::make_unique<MethodChannel>(messenger, kDeviceStateChannel, &StandardMethodCodec::instance());
    events_ = std::make_unique<EventChannel>(messenger, kDeviceStateEventChannel, &StandardMethodCodec::instance());
  }
}

// The subscription goes first so the stream ends while the members still exist; releasing self_
// then makes every weak.lock() in the callbacks fail.
ChannelDeviceStateService::~ChannelDeviceStateService() {
  subscription_.reset();
  self_.reset();
}

QCoro::Task<DeviceState> ChannelDeviceStateService::start() {
  if (started_) co_return DeviceState(current_);
  // Set before the await, so a second start() during the read returns current_ at once instead of
  // reading and listening twice. Until the read is published, that caller gets the unsupported
  // default.
  started_ = true;
  QPointer<ChannelDeviceStateService> alive(this);
  const DeviceState state = co_await read();
  // The service can be destroyed or disposed during the await. The result lives in a local, so it
  // can still be returned without touching members.
  if (!alive || disposed_) co_return DeviceState(state);
  // Publishing before listening keeps the older read from overwriting a newer event.
  publish(state);
  listen();
  co_return DeviceState(current_);
}

QCoro::Task<DeviceState> ChannelDeviceStateService::read() {
  const NativeReply reply = co_await callNativeMethod(methods_.get(), "getDeviceState");
  switch (reply.kind) {
    case NativeReply::Kind::success:
      // A success without a map holds no facts to parse, so it counts as unsupported.
      if (!reply.value.is<EncodableMap>()) co_return DeviceState::unsupported();
      co_return DeviceState::fromMap(jsonFromEncodable(reply.value));
    case NativeReply::Kind::notImplemented:
      logger_.info(QStringLiteral("device state channel not implemented on this platform"));
      co_return DeviceState::unsupported();
    case NativeReply::Kind::error:
      logger_.info(QStringLiteral("read device state failed"), {{"code", reply.code}},
                   QStringLiteral("%1: %2").arg(reply.code, reply.message));
      co_return DeviceState::unsupported();
    case NativeReply::Kind::lost:
      break;
  }
  throw DeviceChannelLost();
}

void ChannelDeviceStateService::listen() {
  // At most one subscription exists; events_ is null when the service was built without a
  // messenger.
  if (subscription_ || !events_) return;
  std::weak_ptr<ChannelDeviceStateService *> weak = self_;
  subscription_ = events_->receiveBroadcastStream(
      EncodableValue(),
      [weak](const EncodableValue &event) {
        const auto self = weak.lock();
        if (!self || !event.is<EncodableMap>()) return;
        (*self)->publish(DeviceState::fromMap(jsonFromEncodable(event)));
      },
      [weak](const std::string &code, const std::string &message, const EncodableValue &) {
        // The subscription stays: a platform that reports again later is still heard.
        if (const auto self = weak.lock()) {
          (*self)->logger_.info(QStringLiteral("device state stream unavailable"),
                                {{"code", QString::fromStdString(code)}},
                                QString::fromStdString(code + ": " + message));
        }
      });
}

void ChannelDeviceStateService::publish(const DeviceState &state) {
  // Compared before current_ is overwritten. A first read equal to the initial unsupported state
  // therefore emits nothing, and after dispose() the value is still stored but not announced.
  const bool differs = !(state == current_);
  current_ = state;
  if (differs && !disposed_) emit changed(current_);
}

void ChannelDeviceStateService::dispose() {
  disposed_ = true;
  subscription_.reset();
}

}  // namespace ovra
