#pragma once

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/app_error.h"
#include "app/core/net/api_interceptor.h"
#include "app/core/net/net_log.h"

namespace ovra {

struct AppConfig;
class SessionRefreshBridge;
class ConnectionSlots;

// The fixed options of the client, taken from the build configuration.
struct ApiClientSettings {
  QString apiBaseUrl;  // no trailing "/"
  std::chrono::milliseconds connectTimeout{15000};
  std::chrono::milliseconds sendTimeout{30000};
  std::chrono::milliseconds receiveTimeout{30000};
  QString clientVersion;
  bool httpLogging = true;

  static ApiClientSettings fromAppConfig(const AppConfig &config);
};

using AccessTokenReader = std::function<QCoro::Task<std::optional<QString>>()>;

// The one client of the service's JSON API. Every failure reaches the caller as an AppError (thrown):
// statuses of 400 and above as ApiError, failures without an answer as NetworkError (time-out →
// networkTimeout, refused or unreachable → networkUnreachable, aborted → cancelled).
//
// Time-outs are real timers per phase: connecting, sending the body, then receiving the whole answer.
// A request waiting for one of the connections Qt runs per host is not timed until it gets one.
// An answer whose connection fails after the status line is a networkUnreachable failure.
// Redirects are followed only within the same origin, so the Authorization header never travels to
// another host; a redirect elsewhere, or a chain of more than ten, fails as networkUnreachable.
class ApiClient {
 public:
  // The chain headers → token refresh → HTTP log (the log only when settings.httpLogging).
  static std::unique_ptr<ApiClient> create(ApiClientSettings settings, AccessTokenReader accessToken,
                                           SessionRefreshBridge *refreshBridge);

  explicit ApiClient(ApiClientSettings settings);
  ~ApiClient();

  void addInterceptor(std::unique_ptr<ApiInterceptor> interceptor);

  QCoro::Task<nlohmann::json> get(QString path, QUrlQuery query = {},
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                  bool expectNotFound = false);
  QCoro::Task<nlohmann::json> post(QString path, std::optional<nlohmann::ordered_json> body = std::nullopt);
  QCoro::Task<nlohmann::json> put(QString path, std::optional<nlohmann::ordered_json> body = std::nullopt);
  QCoro::Task<nlohmann::json> del(QString path);
  QCoro::Task<std::vector<nlohmann::json>> getList(QString path, QUrlQuery query = {});

  // A prepared request (for callers that need a cancel token); the answer must be a JSON object.
  QCoro::Task<nlohmann::json> sendForObject(ApiRequest request);
  QCoro::Task<std::vector<nlohmann::json>> sendForList(ApiRequest request);

  // The whole chain and the transfer; throws HttpFailure. Interceptors use it to send a retry.
  QCoro::Task<ApiResponse> dispatch(ApiRequest request);

  QUrl urlFor(const ApiRequest &request) const;
  const ApiClientSettings &settings() const { return m_settings; }
  const NetLogger &logger() const { return m_log; }

  // Absent, empty or blank bodies give null; a text is decoded as JSON (malformed → FormatError).
  static nlohmann::json normalizeBody(const nlohmann::json &body);

 private:
  // One exchange's outcome: the answer, or where a redirect points (resolved; invalid when none).
  struct Hop {
    ApiResponse response;
    QUrl redirect;
  };

  QCoro::Task<ApiResponse> transfer(const ApiRequest &request);
  // One request and its answer on the wire, with its own phase timers; throws HttpFailure.
  QCoro::Task<Hop> exchange(const ApiRequest &request, const QUrl &url, const QByteArray &method,
                            const QByteArray &payload);
  // Normalises a failure to an AppError and logs it.
  AppErrorPtr failed(const QString &path, std::exception_ptr failure) const;

  ApiClientSettings m_settings;
  NetLogger m_log{QStringLiteral("api.client")};
  QNetworkAccessManager m_network;
  std::unique_ptr<ConnectionSlots> m_slots;
  std::vector<std::unique_ptr<ApiInterceptor>> m_interceptors;
  // Expires with the client: requests still in flight then must not reach the interceptors.
  std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};

}  // namespace ovra
