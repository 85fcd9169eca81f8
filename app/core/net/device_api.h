#pragma once

#include "app/core/net/api_client.h"

namespace ovra {

// The endpoint group of "/device/register" and "/device/heartbeat". Optional keys are left out when
// their text is empty; the answers are not read.
class DeviceApi {
 public:
  explicit DeviceApi(ApiClient &client) : m_client(client) {}

  QCoro::Task<nlohmann::json> registerDevice(QString deviceId, QString appVersion, QString deviceName,
                                             QString osVersion, QString platform);
  QCoro::Task<nlohmann::json> heartbeat(QString deviceId, QString appVersion);

  static nlohmann::ordered_json registerBody(const QString &deviceId, const QString &appVersion,
                                             const QString &deviceName, const QString &osVersion,
                                             const QString &platform);
  static nlohmann::ordered_json heartbeatBody(const QString &deviceId, const QString &appVersion);

 private:
  ApiClient &m_client;
};

// What the service is told about this machine.
struct DeviceInfo {
  QString deviceName;
  QString osVersion;

  // The platform's device name and OS version text; any failure gives the empty record.
  static DeviceInfo current();
};

}  // namespace ovra
