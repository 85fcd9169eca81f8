#include "app/core/net/session_store.h"

#include <QUuid>

#include "app/core/net/net_log.h"

namespace ovra {

namespace {
const NetLogger &sessionLog()
{
  static const NetLogger log(QStringLiteral("session.store"));
  return log;
}
const QString kAccessKey = QLatin1String(SessionStore::kAccessTokenKey);
const QString kRefreshKey = QLatin1String(SessionStore::kRefreshTokenKey);
const QString kUserKey = QLatin1String(SessionStore::kCurrentUserIdKey);
const QString kDeviceKey = QLatin1String(SessionStore::kDeviceIdKey);
}  // namespace

SessionStore::SessionStore(SecureStore &store) : m_store(store) {}

QCoro::Task<std::optional<QString>> SessionStore::accessToken() { return m_store.read(kAccessKey); }

QCoro::Task<std::optional<QString>> SessionStore::refreshToken() { return m_store.read(kRefreshKey); }

QCoro::Task<> SessionStore::saveTokens(QString access, std::optional<QString> refresh)
{
  if (!access.isEmpty())
    co_await m_store.write(kAccessKey, access);
  if (refresh && !refresh->isEmpty())
    co_await m_store.write(kRefreshKey, *refresh);
}

QCoro::Task<std::optional<QString>> SessionStore::currentUserId()
{
  if (m_currentUserId)
    co_return std::optional<QString>(*m_currentUserId);
  std::optional<QString> id = co_await m_store.read(kUserKey);
  m_currentUserId = id;
  co_return id;
}

QCoro::Task<> SessionStore::setCurrentUserId(std::optional<QString> id)
{
  m_currentUserId = id;
  if (id && !id->isEmpty()) {
    co_await m_store.write(kUserKey, *id);
  } else {
    co_await m_store.remove(kUserKey);
    sessionLog().debug(QStringLiteral("session cleared"));
  }
}

QCoro::Task<bool> SessionStore::hasSession()
{
  const auto access = co_await accessToken();
  if (access && !access->isEmpty())
    co_return true;
  const auto refresh = co_await refreshToken();
  co_return refresh && !refresh->isEmpty();
}

QCoro::Task<> SessionStore::clear()
{
  co_await m_store.remove(kAccessKey);
  co_await m_store.remove(kRefreshKey);
  co_await setCurrentUserId(std::nullopt);
  sessionLog().info(QStringLiteral("session cleared"));
}

QCoro::Task<QString> SessionStore::deviceId()
{
  if (!m_deviceId.isEmpty())
    co_return QString(m_deviceId);  // a copy: g++ 12 moves from a member named in co_return
  co_return co_await m_deviceIdLoad.run([this] { return loadOrCreateDeviceId(); });
}

QCoro::Task<QString> SessionStore::loadOrCreateDeviceId()
{
  const auto stored = co_await m_store.read(kDeviceKey);
  if (stored && !stored->isEmpty()) {
    m_deviceId = *stored;
    co_return QString(m_deviceId);  // a copy: g++ 12 moves from a member named in co_return
  }
  m_deviceId = newDeviceId();
  // A failed write is only logged by the store: the id then lives for this run only.
  co_await m_store.write(kDeviceKey, m_deviceId);
  sessionLog().debug(QStringLiteral("device id generated"));
  co_return QString(m_deviceId);  // a copy: g++ 12 moves from a member named in co_return
}

QString SessionStore::newDeviceId()
{
  // QUuid::createUuid draws 16 random bytes and sets the version nibble 4 and the variant bits 10.
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

}  // namespace ovra
