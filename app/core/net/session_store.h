#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "app/core/liveness_guard.h"
#include "app/core/net/secure_store.h"
#include "app/core/net/shared_task.h"

namespace ovra {

// The one owner of the session secrets (access token, refresh token, current user id) and the device id,
// all in the SecureStore and nowhere else. Tokens are read from the store on every call, so a token saved
// by a refresh is used by every later request.
class SessionStore {
 public:
  static constexpr const char *kAccessTokenKey = "auth_token";
  static constexpr const char *kRefreshTokenKey = "auth_refresh_token";
  static constexpr const char *kCurrentUserIdKey = "current_user_id";
  static constexpr const char *kDeviceIdKey = "device_id";

  // The store must outlive the session store.
  explicit SessionStore(SecureStore &store);

  QCoro::Task<std::optional<QString>> accessToken();
  QCoro::Task<std::optional<QString>> refreshToken();
  // An empty value never erases a stored one.
  QCoro::Task<> saveTokens(QString access, std::optional<QString> refresh);
  QCoro::Task<std::optional<QString>> currentUserId();
  QCoro::Task<> setCurrentUserId(std::optional<QString> id);
  QCoro::Task<bool> hasSession();
  // Ends the session; the device id stays.
  QCoro::Task<> clear();

  // The device id, created once per installation (single flight: concurrent first callers share one
  // load and one write).
  QCoro::Task<QString> deviceId();
  QCoro::Task<QString> loadOrCreateDeviceId();

  // A random UUID version 4 in canonical lower-case form.
  static QString newDeviceId();

  // False while an operation still waits on the protected store; the owner deletes the session store
  // (and the store under it) only when idle.
  bool idle() const { return m_liveness.idle(); }

 private:
  SecureStore &m_store;
  std::optional<std::optional<QString>> m_currentUserId;  // outer: cached at all
  QString m_deviceId;
  SharedTask<QString> m_deviceIdLoad;
  LivenessGuard m_liveness;
};

}  // namespace ovra
