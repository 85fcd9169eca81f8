#include "app/core/net/session_store.h"

#include <QUuid>

#include "app/core/net/net_log.h"

namespace ovra {

namespace {
const NetLogger &sessionLog() {
  static const NetLogger log(QStringLiteral("session.store"));
  return log;
}
const QString kAccessKey = QLatin1String(SessionStore::kAccessTokenKey);
const QString kRefreshKey = QLatin1String(SessionStore::kRefreshTokenKey);
const QString kUserKey = QLatin1String(SessionStore::kCurrentUserIdKey);
const QString kDeviceKey = QLatin1String(SessionStore::kDeviceIdKey);
}  // namespace

SessionStore::SessionStore(SecureStore &store) : m_store(store) {}

// Every operation holds a Work while it waits on the store and touches no member once the session store
// has gone: callers such as the analytics tracker do not always await them.

QCoro::Task<std::optional<QString>> SessionStore::accessToken() {
  const auto work = m_liveness.begin();
  std::optional<QString> token = co_await m_store.read(kAccessKey);
  co_return token;
}

QCoro::Task<std::optional<QString>> SessionStore::refreshToken() {
  const auto work = m_liveness.begin();
  std::optional<QString> token = co_await m_store.read(kRefreshKey);
  co_return token;
}

QCoro::Task<> SessionStore::saveTokens(QString access, std::optional<QString> refresh) {
  const auto work = m_liveness.begin();
  if (!access.isEmpty()) co_await m_store.write(kAccessKey, access);
  if (!work.ownerAlive()) co_return;
  if (refresh && !refresh->isEmpty()) co_await m_store.write(kRefreshKey, *refresh);
}

QCoro::Task<std::optional<QString>> SessionStore::currentUserId() {
  const auto work = m_liveness.begin();
  if (m_currentUserId) co_return std::optional<QString>(*m_currentUserId);
  std::optional<QString> id = co_await m_store.read(kUserKey);
  if (work.ownerAlive()) m_currentUserId = id;
  co_return id;
}

QCoro::Task<> SessionStore::setCurrentUserId(std::optional<QString> id) {
  const auto work = m_liveness.begin();
  m_currentUserId = id;
  if (id && !id->isEmpty()) {
    co_await m_store.write(kUserKey, *id);
  } else {
    co_await m_store.remove(kUserKey);
    sessionLog().debug(QStringLiteral("session cleared"));
  }
}

QCoro::Task<bool> SessionStore::hasSession() {
  const auto work = m_liveness.begin();
  const auto access = co_await accessToken();
  if (access && !access->isEmpty()) co_return true;
  if (!work.ownerAlive()) co_return false;
  const auto refresh = co_await refreshToken();
  co_return refresh && !refresh->isEmpty();
}

QCoro::Task<> SessionStore::clear() {
  const auto work = m_liveness.begin();
  co_await m_store.remove(kAccessKey);
  if (!work.ownerAlive()) co_return;
  co_await m_store.remove(kRefreshKey);
  if (!work.ownerAlive()) co_return;
  co_await setCurrentUserId(std::nullopt);
  sessionLog().info(QStringLiteral("session cleared"));
}

QCoro::Task<QString> SessionStore::deviceId() {
  const auto work = m_liveness.begin();
  if (!m_deviceId.isEmpty()) co_return QString(m_deviceId);  // a copy: g++ 12 moves from a member named in co_return
  auto load = m_deviceIdLoad.run([this] { return loadOrCreateDeviceId(); });
  QString id = co_await std::move(load);
  co_return id;
}

QCoro::Task<QString> SessionStore::loadOrCreateDeviceId() {
  const auto work = m_liveness.begin();
  const auto stored = co_await m_store.read(kDeviceKey);
  if (!work.ownerAlive()) co_return stored.value_or(QString());
  if (stored && !stored->isEmpty()) {
    m_deviceId = *stored;
    co_return QString(m_deviceId);  // a copy: g++ 12 moves from a member named in co_return
  }
  m_deviceId = newDeviceId();
  // A failed write is only logged by the store: the id then lives for this run only.
  const QString created = m_deviceId;
  co_await m_store.write(kDeviceKey, created);
  sessionLog().debug(QStringLiteral("device id generated"));
  co_return created;  // a copy: g++ 12 moves from a member named in co_return
}

QString SessionStore::newDeviceId() {
  // QUuid::createUuid draws 16 random bytes and sets the version nibble 4 and the variant bits 10.
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

}  // namespace ovra
