#pragma once

#include "app/core/net/api_client.h"

namespace ovra {

class Clock;

// Logs each request, response and failure with its duration on the client's logger (every entry passes
// the log redaction like any other). Sits after the refresh link, so a refreshed 401 leaves no failure
// entry of its own; its retry is logged as a request of its own.
class HttpLogInterceptor final : public ApiInterceptor {
 public:
  explicit HttpLogInterceptor(ApiClient &client, const Clock *clock = nullptr);

  QCoro::Task<> onRequest(ApiRequest &request) override;
  void onResponse(const ApiRequest &request, const ApiResponse &response) override;
  QCoro::Task<std::optional<ApiResponse>> onError(ApiRequest &request, std::exception_ptr &failure) override;

  static QString failureTypeName(int type);

 private:
  qint64 elapsedMs(const ApiRequest &request) const;

  ApiClient &m_client;
  const Clock &m_clock;
};

}  // namespace ovra
