#pragma once

#include "app/core/app_error.h"

#include <QString>

#include <exception>
#include <optional>

namespace ovra {

// The one Chinese sentence a page shows for a failure: the server-code tables first (for service
// errors), then one text per kind. Never empty, never throws.
QString userMessageFor(const AppError &error);
QString userMessageFor(const AppErrorPtr &error);
QString userMessageFor(const std::exception_ptr &thrown);

// The tables, each none when the code is not in it. Codes compare exactly, case included.
std::optional<QString> userMessageForServerCode(const std::optional<QString> &serverCode);
std::optional<QString> userMessageForAuthCode(const std::optional<QString> &serverCode);
std::optional<QString> userMessageForRateLimit(const ApiError &error);
// The error's own message trimmed, or "输入内容不合法" when that is empty.
QString userMessageForValidation(const AppError &error);
// The fixed text of a kind.
QString userMessageForCode(AppErrorCode code);

// "retryAfterSeconds" of the error's details as a whole number of seconds; none when missing, not a
// number, or below 1.
std::optional<qint64> retryAfterSecondsOf(const AppError &error);
std::optional<qint64> retryAfterSecondsOf(const std::exception_ptr &thrown);

}  // namespace ovra
