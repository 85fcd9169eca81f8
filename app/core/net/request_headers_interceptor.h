#pragma once

#include "app/core/net/api_client.h"

namespace ovra {

// Puts the app's headers on every request, the retry after a refresh included. The token is read from
// the store each time, so a token saved by a refresh is used at once.
class RequestHeadersInterceptor final : public ApiInterceptor {
 public:
  RequestHeadersInterceptor(AccessTokenReader accessToken, QString clientVersion)
      : m_accessToken(std::move(accessToken)), m_clientVersion(std::move(clientVersion)) {}

  QCoro::Task<> onRequest(ApiRequest &request) override {
    request.headers["Accept"] = "application/json";
    // No co_await inside ?: — g++ 12 destroys its temporaries twice.
    std::optional<QString> token;
    if (m_accessToken) token = co_await m_accessToken();
    if (token && !token->isEmpty()) request.headers["Authorization"] = "Bearer " + token->toUtf8();
    if (!m_clientVersion.isEmpty()) request.headers["X-App-Version"] = m_clientVersion.toUtf8();
  }

 private:
  AccessTokenReader m_accessToken;
  QString m_clientVersion;
};

}  // namespace ovra
