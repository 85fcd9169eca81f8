/*
 * Maps a failed build's error code and the number of retries already made to the next delay, or to
 * none.
 */
#include "app/core/container/provider_retry_policy.h"

#include "app/core/app_error.h"

namespace ovra {

std::optional<std::chrono::milliseconds> providerRetryPolicy(int retryCount, std::exception_ptr error) {
  // Runs before the shift below, where a negative count would be undefined.
  if (retryCount >= 2 || retryCount < 0) return std::nullopt;
  const auto appError = AppError::from(error);
  switch (appError->code()) {
    case AppErrorCode::networkOffline:
    case AppErrorCode::networkTimeout:
    case AppErrorCode::networkUnreachable:
    case AppErrorCode::serverError:
      return std::chrono::milliseconds(300 << retryCount);
    default:
      return std::nullopt;
  }
}

}  // namespace ovra
