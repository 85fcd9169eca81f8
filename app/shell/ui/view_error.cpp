/*
 * Turns an error into what a view shows: a message, optional advice and a sign-in flag. Advice
 * comes from one process-wide function, set through setErrorAdviceProvider; until then there is
 * none.
 */
#include "app/shell/ui/view_error.h"

#include "app/core/user_messages.h"

namespace ovra {

namespace view_error_detail {

// Returns a reference, so the setter and the reader share the one slot.
ErrorAdviceFn &adviceProvider() {
  static ErrorAdviceFn fn;
  return fn;
}

}  // namespace view_error_detail

bool isSignInError(const AppError &error) {
  return error.code() == AppErrorCode::unauthorized || error.code() == AppErrorCode::authenticationRequired;
}

bool isSignInError(const std::exception_ptr &thrown) {
  const AppErrorPtr error = AppError::from(thrown);
  return error && isSignInError(*error);
}

void setErrorAdviceProvider(ErrorAdviceFn advice) { view_error_detail::adviceProvider() = std::move(advice); }

std::optional<QString> errorAdviceFor(const AppError &error) {
  const auto &fn = view_error_detail::adviceProvider();
  if (!fn) return std::nullopt;
  std::optional<QString> advice = fn(error);
  // Advice of spaces alone counts as none.
  if (advice && advice->trimmed().isEmpty()) return std::nullopt;
  return advice;
}

ViewError viewErrorFrom(const AppError &error) {
  return ViewError{userMessageFor(error), errorAdviceFor(error), isSignInError(error)};
}

ViewError viewErrorFrom(const std::exception_ptr &thrown) {
  const AppErrorPtr error = AppError::from(thrown);
  // Without an AppError the message is taken from the exception itself, with no advice.
  if (!error) return ViewError{userMessageFor(thrown), std::nullopt, false};
  return viewErrorFrom(*error);
}

}  // namespace ovra
