/*
 * Builds the JSON bodies for device registration and heartbeat and posts them through the
 * ApiClient; a separate function gathers this machine's name and OS version. The body builders are
 * static and touch no shared state, and the two request methods hand their result to the client
 * and return its task as it is.
 */
#include "app/core/net/device_api.h"

#include <QSysInfo>

#include "app/core/net/platform_word.h"

namespace ovra {

namespace {
void putIfPresent(nlohmann::ordered_json &body, const char *key, const QString &value) {
  if (!value.isEmpty()) body[key] = value.toStdString();
}
}  // namespace

nlohmann::ordered_json DeviceApi::registerBody(const QString &deviceId, const QString &appVersion,
                                               const QString &deviceName, const QString &osVersion,
                                               const QString &platform) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  // deviceId and platform are written even when empty, unlike the optional values below, and
  // ordered_json keeps the keys in this order.
  body["deviceId"] = deviceId.toStdString();
  body["platform"] = platform.toStdString();
  putIfPresent(body, "deviceName", deviceName);
  putIfPresent(body, "appVersion", appVersion);
  putIfPresent(body, "osVersion", osVersion);
  return body;
}

nlohmann::ordered_json DeviceApi::heartbeatBody(const QString &deviceId, const QString &appVersion) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["deviceId"] = deviceId.toStdString();
  putIfPresent(body, "appVersion", appVersion);
  return body;
}

QCoro::Task<nlohmann::json> DeviceApi::registerDevice(QString deviceId, QString appVersion, QString deviceName,
                                                      QString osVersion, QString platform) {
  // This is not a coroutine: the body is complete before post is called, so the task does not
  // depend on these parameters.
  return m_client.post(QStringLiteral("/device/register"),
                       registerBody(deviceId, appVersion, deviceName, osVersion, platform));
}

QCoro::Task<nlohmann::json> DeviceApi::heartbeat(QString deviceId, QString appVersion) {
  return m_client.post(QStringLiteral("/device/heartbeat"), heartbeatBody(deviceId, appVersion));
}

DeviceInfo DeviceInfo::current() {
  try {
    DeviceInfo info;
    info.deviceName = QLatin1String(kPlatformDeviceName);
    info.osVersion = QSysInfo::prettyProductName().trimmed();
    // A blank product name counts as missing, because it was trimmed before this test.
    if (info.osVersion.isEmpty()) info.osVersion = QLatin1String(kPlatformOsFallback);
    return info;
  } catch (...) {
    return {};
  }
}

}  // namespace ovra
