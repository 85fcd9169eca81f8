#pragma once

#include "app/core/net/api_client.h"

namespace ovra {

// The endpoint group of "/auth/". Its paths are never refreshed and retried on a 401.
class AuthApi
{
public:
  explicit AuthApi(ApiClient &client) : m_client(client) {}

  // POST "/auth/refresh" {"refreshToken"}.
  QCoro::Task<nlohmann::json> refresh(QString refreshToken)
  {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["refreshToken"] = refreshToken.toStdString();
    return m_client.post(QStringLiteral("/auth/refresh"), std::move(body));
  }

private:
  ApiClient &m_client;
};

}  // namespace ovra
