#pragma once

#include "app/core/net/api_client.h"

namespace ovra {

// The endpoint group of GET "/config".
class ConfigApi {
 public:
  explicit ConfigApi(ApiClient &client) : m_client(client) {}
  QCoro::Task<nlohmann::json> fetch() { return m_client.get(QStringLiteral("/config")); }

 private:
  ApiClient &m_client;
};

}  // namespace ovra
