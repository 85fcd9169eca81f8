/*
 * Passes an account page's e-mail code request to its auth service and turns a missing service
 * into an ordinary failure.
 */
#include "app/account/ui/pages/account_page_services.h"

#include <stdexcept>

namespace ovra {

AppErrorPtr authUnavailableError() {
  return AppError::from(std::make_exception_ptr(std::runtime_error("auth service unavailable")));
}

// Parameters are taken by value because the coroutine frame must own them until the request
// completes.
QCoro::Task<Result<EmailCodeRequest>> requestEmailCodeThrough(std::shared_ptr<AuthService> auth, QString email,
                                                              QString purpose) {
  if (!auth) co_return Failure(authUnavailableError());
  QCoro::Task<Result<EmailCodeRequest>> request = auth->requestEmailCode(email, purpose);
  Result<EmailCodeRequest> result = co_await std::move(request);
  co_return result;
}

}  // namespace ovra
