#pragma once

// From a failure to what the error views show: the user message, the advice line for the failure's kind,
// and whether it asks the user to sign in.

#include <QString>

#include <exception>
#include <functional>
#include <optional>

#include "app/core/app_error.h"
#include "app/shell/ui/placeholders.h"

namespace ovra {

// True when the failure (normalised through AppError::from) is of the kind unauthorized or
// authenticationRequired.
bool isSignInError(const AppError &error);
bool isSignInError(const std::exception_ptr &thrown);

// The second line of advice for a failure's kind. The download subsystem owns those texts and registers
// its function at start-up; until then no failure has advice.
using ErrorAdviceFn = std::function<std::optional<QString>(const AppError &)>;
void setErrorAdviceProvider(ErrorAdviceFn advice);
std::optional<QString> errorAdviceFor(const AppError &error);

ViewError viewErrorFrom(const AppError &error);
ViewError viewErrorFrom(const std::exception_ptr &thrown);

}  // namespace ovra
