/*
 * Lets the first of success, error or not implemented through and only logs later ones. The public
 * methods claim the answer, then call the protected virtual that delivers it; the function-based
 * subclass forwards it to the matching callable.
 */
#include "embedding/method_result.h"

#include <QtGlobal>

namespace ovra {

MethodResult::~MethodResult() = default;

bool MethodResult::claimAnswer(const char *kind) {
  if (answered_) {
    qWarning("method result answered twice: %s refused", kind);
    return false;
  }
  // Set before delivery, so a second answer given from inside the callback is already refused.
  answered_ = true;
  return true;
}

void MethodResult::success(const EncodableValue &result) {
  if (claimAnswer("success")) successInternal(result);
}

void MethodResult::error(const std::string &code, const std::string &message, const EncodableValue &details) {
  if (claimAnswer("error")) errorInternal(code, message, details);
}

void MethodResult::notImplemented() {
  if (claimAnswer("not implemented")) notImplementedInternal();
}

MethodResultFunctions::MethodResultFunctions(SuccessFn onSuccess, ErrorFn onError, NotImplementedFn onNotImplemented)
    : onSuccess_(std::move(onSuccess)), onError_(std::move(onError)), onNotImplemented_(std::move(onNotImplemented)) {}

MethodResultFunctions::~MethodResultFunctions() = default;

void MethodResultFunctions::successInternal(const EncodableValue &result) {
  // Calling an empty std::function throws, so an unset callable is skipped; the answer still
  // counts as given.
  if (onSuccess_) onSuccess_(result);
}

void MethodResultFunctions::errorInternal(const std::string &code, const std::string &message,
                                          const EncodableValue &details) {
  if (onError_) onError_(code, message, details);
}

void MethodResultFunctions::notImplementedInternal() {
  if (onNotImplemented_) onNotImplemented_();
}

}  // namespace ovra
