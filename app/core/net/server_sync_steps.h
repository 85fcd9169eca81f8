#pragma once

#include <functional>

#include "app/core/net/device_api.h"
#include "app/core/net/session_refresh_status.h"
#include "app/core/net/session_store.h"

namespace ovra {

// The session and device steps of the server sync. The app shell's server sync runs them in order
// (configuration refresh, then refreshSessionAtStart, then with a session syncDevice) and records their
// outcomes.
class ServerSyncSteps {
 public:
  using DeviceInfoSource = std::function<QCoro::Task<DeviceInfo>()>;

  ServerSyncSteps(SessionStore &session, DeviceApi deviceApi, QString clientVersion, DeviceInfoSource deviceInfo = {});

  // Without a session refresh: none. A failure of the guarded run counts as offline.
  static QCoro::Task<SessionRefreshStatus> refreshSessionAtStart(SessionRefresh refresh);

  // Registers the device, then sends a heartbeat; true when the registration succeeded. Sends nothing
  // without a login session.
  QCoro::Task<bool> syncDevice();

  // The keep-alive of the lifecycle timer: refreshes only while a session is stored.
  static QCoro::Task<> refreshSessionIfPresent(SessionProbe hasSession, SessionRefresh refresh);

 private:
  QCoro::Task<DeviceInfo> deviceInfoOrEmpty();

  SessionStore &m_session;
  DeviceApi m_deviceApi;
  QString m_clientVersion;
  DeviceInfoSource m_deviceInfo;
};

}  // namespace ovra
