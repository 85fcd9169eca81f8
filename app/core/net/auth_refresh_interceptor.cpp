/*
 * Answers a 401 by obtaining a new access token and sending the request once more. onError filters
 * out other failures and exempt requests, refreshes through the bridge, then reads the token and
 * dispatches a marked copy. A successful retry resolves the request; otherwise the failure travels
 * on down the chain.
 */
#include "app/core/net/auth_refresh_interceptor.h"

#include "app/core/failures.h"
#include "app/core/net/session_refresh_bridge.h"

namespace ovra {

namespace {
// Matched anywhere in the path, not just at its start: "/auth/login" is exempt, "/user/profile" is
// not.
const QStringList kSkipPaths{QStringLiteral("/auth/")};

bool isUnauthorized(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const HttpFailure &http) {
    return http.status() == 401;
  } catch (...) {
    return false;
  }
}
}  // namespace

AuthRefreshInterceptor::AuthRefreshInterceptor(ApiClient &client, AccessTokenReader accessToken,
                                               SessionRefreshBridge *bridge)
    : m_client(client), m_accessToken(std::move(accessToken)), m_bridge(bridge) {}

bool AuthRefreshInterceptor::shouldSkip(const ApiRequest &request) const {
  // The retry passes through this link again, so without this mark a second 401 would start
  // another refresh.
  if (request.extraIsTrue("qm.authRetried")) return true;
  for (const QString &skip : kSkipPaths) {
    if (request.path.contains(skip)) return true;
  }
  return false;
}

QCoro::Task<std::optional<QString>> AuthRefreshInterceptor::refreshOnce() {
  return m_refresh.run([this] { return refreshAndReadToken(); });
}

QCoro::Task<std::optional<QString>> AuthRefreshInterceptor::refreshAndReadToken() {
  try {
    // No co_await inside ?: — g++ 12 destroys its temporaries twice.
    bool refreshed = false;
    if (m_bridge) refreshed = co_await m_bridge->refresh();
    if (!refreshed || !m_accessToken) co_return std::nullopt;
    std::optional<QString> token = co_await m_accessToken();
    co_return token;
  } catch (...) {
    // Swallowed here so that the caller still gets the original 401 rather than the refresh's
    // error.
    m_client.logger().warning(QStringLiteral("token refresh failed"), JsonMap(), std::current_exception());
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<ApiResponse>> AuthRefreshInterceptor::onError(ApiRequest &request,
                                                                        std::exception_ptr &failure) {
  if (!isUnauthorized(failure) || shouldSkip(request)) co_return std::nullopt;
  const std::optional<QString> token = co_await refreshOnce();
  if (!token || token->isEmpty()) co_return std::nullopt;

  request.headers["Authorization"] = "Bearer " + token->toUtf8();
  // Must be set before dispatch, which takes the request by value.
  request.extras["qm.authRetried"] = true;
  std::exception_ptr retryFailure;
  try {
    co_return co_await m_client.dispatch(request);
  } catch (const HttpFailure &) {
    retryFailure = std::current_exception();
  } catch (...) {
    // Anything but an HttpFailure is only logged, and the first 401 stands.
    m_client.logger().warning(QStringLiteral("retry after refresh failed"), JsonMap(), std::current_exception());
    co_return std::nullopt;
  }
  // The retry's own failure replaces the first one.
  failure = retryFailure;
  co_return std::nullopt;
}

}  // namespace ovra
