#pragma once

#include "app/core/net/api_client.h"

namespace ovra {

// The endpoint group of the account: "/auth/…" and "/user/profile". Paths under "/auth/" are never
// refreshed and retried on a 401. Bodies keep their keys in the order the service documents; optional
// keys are sent only when their text is not empty. Nothing is trimmed here: callers trim.
class AuthApi {
 public:
  explicit AuthApi(ApiClient &client) : m_client(client) {}

  // POST "/auth/refresh" {"refreshToken"}.
  QCoro::Task<nlohmann::json> refresh(QString refreshToken) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["refreshToken"] = refreshToken.toStdString();
    return m_client.post(QStringLiteral("/auth/refresh"), std::move(body));
  }

  // POST "/auth/login" {"credential", "password", "loginType": "password", ["deviceId", "platform", "appVersion"]}.
  QCoro::Task<nlohmann::json> login(QString credential, QString password, QString deviceId, QString platform,
                                    QString appVersion) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["credential"] = credential.toStdString();
    body["password"] = password.toStdString();
    body["loginType"] = "password";
    putIfNotEmpty(body, "deviceId", deviceId);
    putIfNotEmpty(body, "platform", platform);
    putIfNotEmpty(body, "appVersion", appVersion);
    return m_client.post(QStringLiteral("/auth/login"), std::move(body));
  }

  // POST "/auth/register" {"email", "code", "password", ["nickname", "deviceId", "platform", "appVersion"]}.
  QCoro::Task<nlohmann::json> registerAccount(QString email, QString code, QString password, QString nickname,
                                              QString deviceId, QString platform, QString appVersion) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["email"] = email.toStdString();
    body["code"] = code.toStdString();
    body["password"] = password.toStdString();
    putIfNotEmpty(body, "nickname", nickname);
    putIfNotEmpty(body, "deviceId", deviceId);
    putIfNotEmpty(body, "platform", platform);
    putIfNotEmpty(body, "appVersion", appVersion);
    return m_client.post(QStringLiteral("/auth/register"), std::move(body));
  }

  // POST "/auth/email-code" {"email", "purpose"}; purpose "register" or "reset".
  QCoro::Task<nlohmann::json> requestEmailCode(QString email, QString purpose) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["email"] = email.toStdString();
    body["purpose"] = purpose.toStdString();
    return m_client.post(QStringLiteral("/auth/email-code"), std::move(body));
  }

  // POST "/auth/password/reset" {"email", "code", "newPassword"}.
  QCoro::Task<nlohmann::json> resetPassword(QString email, QString code, QString newPassword) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["email"] = email.toStdString();
    body["code"] = code.toStdString();
    body["newPassword"] = newPassword.toStdString();
    return m_client.post(QStringLiteral("/auth/password/reset"), std::move(body));
  }

  // POST "/auth/password" {"currentPassword", "newPassword"}.
  QCoro::Task<nlohmann::json> changePassword(QString currentPassword, QString newPassword) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["currentPassword"] = currentPassword.toStdString();
    body["newPassword"] = newPassword.toStdString();
    return m_client.post(QStringLiteral("/auth/password"), std::move(body));
  }

  // POST "/auth/logout" {["refreshToken"]}: an empty object without a refresh token.
  QCoro::Task<nlohmann::json> logout(QString refreshToken) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    putIfNotEmpty(body, "refreshToken", refreshToken);
    return m_client.post(QStringLiteral("/auth/logout"), std::move(body));
  }

  // POST "/auth/deactivate" {"password"}.
  QCoro::Task<nlohmann::json> deactivate(QString password) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["password"] = password.toStdString();
    return m_client.post(QStringLiteral("/auth/deactivate"), std::move(body));
  }

  // PUT "/user/profile" {"nickname", "avatar"}. Not under "/auth/": a 401 here refreshes and retries.
  QCoro::Task<nlohmann::json> updateProfile(QString nickname, QString avatar) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["nickname"] = nickname.toStdString();
    body["avatar"] = avatar.toStdString();
    return m_client.put(QStringLiteral("/user/profile"), std::move(body));
  }

 private:
  static void putIfNotEmpty(nlohmann::ordered_json &body, const char *key, const QString &value) {
    if (!value.isEmpty()) body[key] = value.toStdString();
  }

  ApiClient &m_client;
};

}  // namespace ovra
