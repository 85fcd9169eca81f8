#pragma once

#include "app/core/log_level.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace ovra {

class AppError;

// The one place where a failure the user may have seen is written down: one entry on the
// "diagnostics" logger and, once the user has consented, one error event through the track hook.
// Reporting never throws. The error is anything thrown, held as an exception_ptr; null stands for
// a failure without an error object.
class ErrorReporter {
 public:
  static void report(const std::exception_ptr &error, const std::optional<QString> &eventName,
                     const QString &logMessage, const std::optional<QString> &route, const QString &source,
                     const QString &stackTrace = {}, const std::optional<QString> &errorCode = std::nullopt,
                     LogLevel level = LogLevel::warning);

  // "page_load_error", and for a database failure also "database_error".
  static void reportPageError(const std::exception_ptr &error, const std::optional<QString> &route);
  // The database could not be opened at start-up.
  static void reportBootstrapFailure(const std::exception_ptr &error, const QString &stackTrace);
  // source is "create" or "runtime"; a missing error is replaced by a plain download failure.
  static void reportDownloadError(const std::exception_ptr &error, const QString &source,
                                  const std::optional<QString> &errorCode = std::nullopt);

  // The redacted text of the error, cut to 300 characters plus "…"; none for an empty text.
  static std::optional<QString> summaryOf(const std::exception_ptr &error);
  // The run-time type's name: the AppError class, else the demangled C++ type.
  static QString errorTypeOf(const std::exception_ptr &error);
  // The AppErrorCode wire code the error normalises to.
  static std::optional<QString> errorCodeOf(const std::exception_ptr &error);
  // The current route from the installed route hook; none without a hook or when it fails.
  static std::optional<QString> currentRoute();

  // An AppError held by pointer, as a thrown object of its own class.
  static std::exception_ptr thrown(const std::shared_ptr<const AppError> &error);
};

}  // namespace ovra
