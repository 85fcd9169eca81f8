#include "app/core/uncaught_error_report.h"

#include "app/core/analytics/error_reporter.h"

namespace ovra::entry_detail {

void reportUncaught(std::exception_ptr error, const QString &stackTrace, const QString &source) {
  // No event name: an uncaught error is a log entry only, never an analytics event.
  ErrorReporter::report(error, std::nullopt, QStringLiteral("uncaught error(") + source + QLatin1Char(')'),
                        ErrorReporter::currentRoute(), source, stackTrace, std::nullopt, LogLevel::error);
}

}  // namespace ovra::entry_detail
