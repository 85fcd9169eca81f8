#pragma once
// The device-state service over the platform's channels, and the names of the device channels.

#include "app/core/app_logger.h"
#include "app/core/channels/native_call.h"
#include "app/downloads/domain/settings/device_state.h"
#include "embedding/encodable_value.h"

#include <QCoroTask>

#include <memory>
#include <string>

namespace ovra {

class BinaryMessenger;
class EventChannel;
class EventSubscription;
class MethodChannel;

inline constexpr const char *kDeviceStateChannel = "com.tmlq.ovra/device_state";
inline constexpr const char *kDeviceStateEventChannel = "com.tmlq.ovra/device_state_events";
inline constexpr const char *kBackgroundRunChannel = "com.tmlq.ovra/background_run";

// Thrown when the connection to the host closed before a device channel answered.
class DeviceChannelLost : public std::exception {
 public:
  const char *what() const noexcept override { return "device channel closed before it answered"; }
};

// Reads the device state once at start and then follows the platform's events.
class ChannelDeviceStateService final : public DeviceStateService {
  Q_OBJECT
 public:
  // messenger: the app's side of the connection to the host; null answers every call as not implemented.
  explicit ChannelDeviceStateService(BinaryMessenger *messenger, QObject *parent = nullptr);
  ~ChannelDeviceStateService() override;

  DeviceState current() const override { return current_; }

  // Runs once: reads, publishes, then listens for events. Later calls return the current state.
  QCoro::Task<DeviceState> start();
  // One fresh read; a missing implementation or a platform error gives the unsupported state.
  QCoro::Task<DeviceState> read();
  // Stops following events and emits nothing more.
  void dispose();

 private:
  void publish(const DeviceState &state);
  void listen();

  std::unique_ptr<MethodChannel> methods_;
  std::unique_ptr<EventChannel> events_;
  std::unique_ptr<EventSubscription> subscription_;
  DeviceState current_ = DeviceState::unsupported();
  bool started_ = false;
  bool disposed_ = false;
  std::shared_ptr<ChannelDeviceStateService *> self_;
  AppLogger logger_{QStringLiteral("device_state")};
};

}  // namespace ovra
