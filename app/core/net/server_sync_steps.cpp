/*
 * Runs the session and device steps of a sync through callables and stores handed in by the
 * caller. Refresh outcomes are reduced to a status, and device registration to a bool, so ordinary
 * request failures reach the caller as values. The device step depends on a stored session and a
 * device id, and its heartbeat follows only a successful registration.
 */
#include "app/core/net/server_sync_steps.h"

#include "app/core/net/platform_word.h"
#include "app/core/run_guarded.h"

namespace ovra {

namespace {
const AppLogger &serverSyncLog() {
  static const AppLogger log(QStringLiteral("server.sync"));
  return log;
}
}  // namespace

ServerSyncSteps::ServerSyncSteps(SessionStore &session, DeviceApi deviceApi, QString clientVersion,
                                 DeviceInfoSource deviceInfo)
    : m_session(session),
      m_deviceApi(deviceApi),
      m_clientVersion(std::move(clientVersion)),
      m_deviceInfo(std::move(deviceInfo)) {}

QCoro::Task<SessionRefreshStatus> ServerSyncSteps::refreshSessionAtStart(SessionRefresh refresh) {
  if (!refresh) co_return SessionRefreshStatus::none;
  QCoro::Task<Result<SessionRefreshStatus>> running = refresh();
  const Result<SessionRefreshStatus> result = co_await std::move(running);
  // A failed Result and a successful one carrying offline look the same to the caller; expired and
  // none pass through unchanged.
  const SessionRefreshStatus status = result.isSuccess() ? result.value() : SessionRefreshStatus::offline;
  if (status == SessionRefreshStatus::refreshed) serverSyncLog().info(QStringLiteral("session refreshed on startup"));
  co_return status;
}

// An injected source wins over DeviceInfo::current(). If the one used throws, the default
// DeviceInfo lets the registration go ahead without details.
QCoro::Task<DeviceInfo> ServerSyncSteps::deviceInfoOrEmpty() {
  try {
    if (m_deviceInfo) co_return co_await m_deviceInfo();
    co_return DeviceInfo::current();
  } catch (...) {
  }
  co_return DeviceInfo{};
}

QCoro::Task<bool> ServerSyncSteps::syncDevice() {
  // Awaited into a local first: g++ 12 loses the coroutine frame of an `if (co_await …)`.
  const bool signedIn = co_await m_session.hasSession();
  // Checked before deviceId(), which creates and stores an id when there is none; a signed-out
  // sync therefore leaves no new id behind.
  if (!signedIn) co_return false;
  const QString deviceId = co_await m_session.deviceId();
  if (deviceId.isEmpty()) co_return false;
  const DeviceInfo info = co_await deviceInfoOrEmpty();
  const QString platform = QLatin1String(kPlatformWord);
  // Tasks are made here and only handed to the guard: g++ 12 corrupts values captured by a lambda and
  // passed on into a coroutine's parameters.
  auto registration = m_deviceApi.registerDevice(deviceId, m_clientVersion, info.deviceName, info.osVersion, platform);
  // The lambda moves from a local of this coroutine, whose frame stays alive across the await, so
  // the reference holds; the task can be handed over only once.
  const auto registered = co_await runGuarded([&registration] { return std::move(registration); });
  if (registered.isFailure()) {
    serverSyncLog().info(QStringLiteral("device register failed"), JsonMap{{"reason", registered.error()->wireCode()}});
    co_return false;
  }
  // A failed heartbeat is not reported; the client's own debug line is its only trace.
  auto heartbeat = m_deviceApi.heartbeat(deviceId, m_clientVersion);
  co_await runGuarded([&heartbeat] { return std::move(heartbeat); });
  co_return true;
}

QCoro::Task<> ServerSyncSteps::refreshSessionIfPresent(SessionProbe hasSession, SessionRefresh refresh) {
  // Unlike in refreshSessionAtStart, both callables must be set: calling an empty std::function
  // throws std::bad_function_call.
  QCoro::Task<bool> probe = hasSession();
  const bool signedIn = co_await std::move(probe);
  if (!signedIn) co_return;
  QCoro::Task<Result<SessionRefreshStatus>> running = refresh();
  const Result<SessionRefreshStatus> result = co_await std::move(running);
  if (result.isSuccess() && result.value() == SessionRefreshStatus::refreshed) {
    static const AppLogger lifecycleLog(QStringLiteral("app.lifecycle"));
    lifecycleLog.debug(QStringLiteral("session kept alive"));
  }
}

}  // namespace ovra
