#pragma once

#include <QString>

#include <exception>

namespace ovra::entry_detail {

// Hands one uncaught error to the diagnostics report with the message "uncaught error(<source>)".
void reportUncaught(std::exception_ptr error, const QString &stackTrace, const QString &source);

}  // namespace ovra::entry_detail
