/*
 * Parses the platform's map into a DeviceState and renders a state as text. Both directions use
 * deviceNetworkTypeName, so the spelling that is printed is also the spelling that is accepted.
 */
#include "app/downloads/domain/settings/device_state.h"

#include "app/core/json.h"

namespace ovra {

// Changing a name here also changes what fromMap recognises. The unknown type shares the final
// return with any value outside the enumerators.
QString deviceNetworkTypeName(DeviceNetworkType type) {
  switch (type) {
    case DeviceNetworkType::wifi:
      return QStringLiteral("wifi");
    case DeviceNetworkType::cellular:
      return QStringLiteral("cellular");
    case DeviceNetworkType::ethernet:
      return QStringLiteral("ethernet");
    case DeviceNetworkType::vpn:
      return QStringLiteral("vpn");
    case DeviceNetworkType::other:
      return QStringLiteral("other");
    case DeviceNetworkType::unknown:
      break;
  }
  return QStringLiteral("unknown");
}

DeviceState DeviceState::fromMap(const JsonMap &map) {
  DeviceState s;
  s.supported = Json::asBool(Json::field(map, "supported"), true);
  s.connected = Json::asBool(Json::field(map, "connected"));
  s.metered = Json::asBool(Json::field(map, "metered"));
  // Trimming and lowercasing let " WiFi " match "wifi".
  const QString type = Json::asString(Json::field(map, "networkType")).trimmed().toLower();
  s.networkType = DeviceNetworkType::unknown;
  // The unknown type is absent because it is already the starting value. A new enumerator has to
  // join this list, or its name would parse as unknown.
  for (DeviceNetworkType t : {DeviceNetworkType::wifi, DeviceNetworkType::cellular, DeviceNetworkType::ethernet,
                              DeviceNetworkType::vpn, DeviceNetworkType::other}) {
    if (type == deviceNetworkTypeName(t)) s.networkType = t;
  }
  // Without a usable number the percentage stays empty, which keeps "not reported" apart from 0;
  // toString then prints "null%".
  if (const auto battery = Json::intOrNull(Json::field(map, "batteryPercent"))) s.batteryPercent = int(*battery);
  s.charging = Json::asBool(Json::field(map, "charging"));
  return s;
}

QString DeviceState::toString() const {
  const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("DeviceState(supported: ") + flag(supported) + QStringLiteral(", metered: ") + flag(metered) +
         QStringLiteral(", networkType: DeviceNetworkType.") + deviceNetworkTypeName(networkType) +
         QStringLiteral(", battery: ") + (batteryPercent ? QString::number(*batteryPercent) : QStringLiteral("null")) +
         QStringLiteral("%, charging: ") + flag(charging) + QLatin1Char(')');
}

}  // namespace ovra
