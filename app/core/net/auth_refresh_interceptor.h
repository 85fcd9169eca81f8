#pragma once

#include "app/core/net/api_client.h"
#include "app/core/net/shared_task.h"

namespace ovra {

// Answers an HTTP 401 with one shared session refresh and one retry of the request. "/auth/" calls and
// a request that already is the retry are never refreshed, so no loop can arise.
class AuthRefreshInterceptor final : public ApiInterceptor {
 public:
  AuthRefreshInterceptor(ApiClient &client, AccessTokenReader accessToken, SessionRefreshBridge *bridge);

  QCoro::Task<std::optional<ApiResponse>> onError(ApiRequest &request, std::exception_ptr &failure) override;

  bool shouldSkip(const ApiRequest &request) const;
  // Every 401 that arrives while a refresh runs joins it.
  QCoro::Task<std::optional<QString>> refreshOnce();

 private:
  QCoro::Task<std::optional<QString>> refreshAndReadToken();

  ApiClient &m_client;
  AccessTokenReader m_accessToken;
  SessionRefreshBridge *m_bridge;
  SharedTask<std::optional<QString>> m_refresh;
};

}  // namespace ovra
