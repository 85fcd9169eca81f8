#pragma once
// The device's connectivity and battery as downloads see them, and the service that publishes them.

#include "app/core/json_qt.h"

#include <QObject>
#include <QString>

#include <optional>

namespace ovra {

enum class DeviceNetworkType { wifi, cellular, ethernet, vpn, other, unknown };
QString deviceNetworkTypeName(DeviceNetworkType type);

struct DeviceState {
  bool supported = false;
  bool connected = false;
  bool metered = false;
  DeviceNetworkType networkType = DeviceNetworkType::unknown;
  std::optional<int> batteryPercent;
  bool charging = false;

  static DeviceState unsupported() { return DeviceState{}; }
  // Keys read leniently; a map without "supported" counts as supported.
  static DeviceState fromMap(const JsonMap &map);
  bool operator==(const DeviceState &other) const = default;
  QString toString() const;
};

class DeviceStateService : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual DeviceState current() const = 0;

 signals:
  // Each state differs from the one before.
  void changed(const ovra::DeviceState &state);
};

// Where the platform reports no device facts: always unsupported, never a change, no channel call.
class UnsupportedDeviceStateService final : public DeviceStateService {
  Q_OBJECT
 public:
  using DeviceStateService::DeviceStateService;
  DeviceState current() const override { return DeviceState::unsupported(); }
};

}  // namespace ovra
