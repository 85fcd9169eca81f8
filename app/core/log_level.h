#pragma once

#include <QString>
#include <QStringView>

namespace ovra {

// Log levels in rising severity.
enum class LogLevel { trace, debug, info, warning, error, fatal };

// 0 for trace .. 5 for fatal.
constexpr int severity(LogLevel level) { return int(level); }
// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL": at most five letters, which the log file's
// column layout relies on.
QString label(LogLevel level);
// "LogLevel.warning"
QString toString(LogLevel level);

}  // namespace ovra
