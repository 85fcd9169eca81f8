#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>

#include "app/core/net/api_request.h"

namespace ovra {

// One link of the API client's chain. Requests pass the links in order before they are sent; a response
// or a failure passes them in the same order afterwards. A link that resolves a failure with a response
// ends the failure's way through the chain.
class ApiInterceptor {
 public:
  virtual ~ApiInterceptor() = default;

  virtual QCoro::Task<> onRequest(ApiRequest &request) {
    Q_UNUSED(request);
    co_return;
  }
  virtual void onResponse(const ApiRequest &request, const ApiResponse &response) {
    Q_UNUSED(request);
    Q_UNUSED(response);
  }
  // failure holds an HttpFailure; a link may replace it. A returned response resolves the request.
  virtual QCoro::Task<std::optional<ApiResponse>> onError(ApiRequest &request, std::exception_ptr &failure) {
    Q_UNUSED(request);
    Q_UNUSED(failure);
    co_return std::nullopt;
  }
};

}  // namespace ovra
