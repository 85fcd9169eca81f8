/*
 * Turns an exception into a diagnostics log entry and, if an event name is given and the track
 * hook is installed, an analytics event. The specialised report methods choose names and sources
 * and all end in report, which collects code, type, summary and route, logs first and tracks
 * second. Exceptions are inspected by rethrowing them and catching by type. The error's type and
 * redacted summary go to the log only; the event carries route, source and code.
 */
#include "app/core/analytics/error_reporter.h"

#include "app/core/analytics/analytics_hooks.h"
#include "app/core/app_error.h"
#include "app/core/app_logger.h"
#include "app/core/log_redactor.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

namespace ovra {

namespace error_reporter_detail {

// Counted in UTF-16 units. The ellipsis comes on top, so a shortened summary has at most 301.
constexpr qsizetype kSummaryLength = 300;

const AppLogger &diagnosticsLogger() {
  static const AppLogger logger(QStringLiteral("diagnostics"));
  return logger;
}

// The demangler allocates its result with malloc, so it is released with free after QString has
// copied it. If demangling fails, the raw type name is used.
QString demangled(const std::type_info *type) {
  if (!type) return QStringLiteral("Object");
  int status = 0;
  char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  QString text = QString::fromUtf8(status == 0 && name ? name : type->name());
  std::free(name);
  return text;
}

// The error's own text, as a developer would print it.
QString textOf(const std::exception_ptr &error) {
  if (!error) return {};
  try {
    // Rethrowing is the way to reach the object behind an exception_ptr. AppError is caught first
    // so that its toString is used even where a more general handler would match too.
    std::rethrow_exception(error);
  } catch (const AppError &e) {
    return e.toString();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (const QString &text) {
    return text;
  } catch (const char *text) {
    return QString::fromUtf8(text);
  } catch (...) {
    // The catch-all handler has no object to name, so the type is asked from the C++ runtime,
    // which knows it while the handler is active.
    return QStringLiteral("Instance of '%1'").arg(demangled(abi::__cxa_current_exception_type()));
  }
}

}  // namespace error_reporter_detail

// Throws the shared error and captures it at once, which gives callers the exception_ptr form the
// report methods take. A null error gives a null pointer.
std::exception_ptr ErrorReporter::thrown(const std::shared_ptr<const AppError> &error) {
  if (!error) return nullptr;
  try {
    error->raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;  // raise() never returns
}

// Null errors and errors without text have no summary, and a failure while building one is treated
// the same way.
std::optional<QString> ErrorReporter::summaryOf(const std::exception_ptr &error) {
  try {
    const QString text = error_reporter_detail::textOf(error);
    if (text.isEmpty()) return std::nullopt;
    // Redact first: cutting first could leave half a magnet link that no pattern recognises.
    QString redacted = LogRedactor::redactText(text);
    if (redacted.size() <= error_reporter_detail::kSummaryLength) return redacted;
    qsizetype cut = error_reporter_detail::kSummaryLength;
    // If the 300th unit is the first half of a surrogate pair, the cut moves to 299 and the whole
    // character is dropped.
    if (redacted.at(cut - 1).isHighSurrogate()) --cut;  // never leave half a character behind
    return redacted.left(cut) + QChar(0x2026);
  } catch (...) {
    return std::nullopt;
  }
}

QString ErrorReporter::errorTypeOf(const std::exception_ptr &error) {
  if (!error) return QStringLiteral("Null");
  try {
    std::rethrow_exception(error);
  } catch (const AppError &e) {
    return QString::fromLatin1(e.className());
  } catch (const std::exception &e) {
    // typeid on the reference gives the dynamic type, so a std::runtime_error caught here is
    // reported under its own name, not as std::exception.
    return error_reporter_detail::demangled(&typeid(e));
  } catch (...) {
    return error_reporter_detail::demangled(abi::__cxa_current_exception_type());
  }
}

// Converts through AppError::from instead of catching AppError, so other exception types can yield
// a code as well.
std::optional<QString> ErrorReporter::errorCodeOf(const std::exception_ptr &error) {
  if (!error) return std::nullopt;
  try {
    const AppErrorPtr normalised = AppError::from(error);
    if (!normalised) return std::nullopt;
    return normalised->wireCode();
  } catch (...) {
    return std::nullopt;
  }
}

// A missing hook and a hook that throws both give no route, and report then leaves the field out.
std::optional<QString> ErrorReporter::currentRoute() {
  const CurrentRouteHook &hook = AnalyticsHooks::routeHook();
  if (!hook) return std::nullopt;
  try {
    return hook();
  } catch (...) {
    return std::nullopt;
  }
}

void ErrorReporter::report(const std::exception_ptr &error, const std::optional<QString> &eventName,
                           const QString &logMessage, const std::optional<QString> &route, const QString &source,
                           const QString &stackTrace, const std::optional<QString> &errorCode, LogLevel level) {
  try {
    // A code or route passed in wins; otherwise it is worked out from the error or asked from the
    // router.
    const std::optional<QString> code = errorCode ? errorCode : errorCodeOf(error);
    const QString type = errorTypeOf(error);
    const std::optional<QString> summary = summaryOf(error);
    const std::optional<QString> where = route ? route : currentRoute();

    LogData data = LogData::object();
    if (where) data["route"] = *where;
    data["source"] = source;
    data["errorType"] = type;
    if (code) data["errorCode"] = *code;
    if (summary) data["summary"] = *summary;
    // The summary stands for the error: passing the object too would put its unredacted text in the file.
    error_reporter_detail::diagnosticsLogger().log(level, logMessage, data, stackTrace);

    const AnalyticsTrackHook &hook = AnalyticsHooks::trackHook();
    // The log entry is already written here, so an error before consent, or one without an event
    // name, is still logged but not tracked.
    if (!eventName || !hook) return;
    EventPropertyMap properties = EventPropertyMap::object();
    if (where) properties["route"] = *where;
    properties["source"] = source;
    if (code) properties["error_code"] = *code;
    hook(*eventName, properties);
  } catch (...) {
    // A report must never become a second failure.
  }
}

void ErrorReporter::reportPageError(const std::exception_ptr &error, const std::optional<QString> &route) {
  const std::optional<QString> code = errorCodeOf(error);
  report(error, QStringLiteral("page_load_error"), QStringLiteral("page load failed"), route, QStringLiteral("page"),
         {}, code);
  // A database failure on a page is reported twice, once as a page error and once as a database
  // error, with a log entry for each. A missing code compares unequal and gives only the first.
  if (code == QStringLiteral("DATABASE_FAILURE")) {
    report(error, QStringLiteral("database_error"), QStringLiteral("database failed"), route, QStringLiteral("page"),
           {}, code);
  }
}

// No route is passed, so report asks the route hook and logs without one if it has no answer.
void ErrorReporter::reportBootstrapFailure(const std::exception_ptr &error, const QString &stackTrace) {
  report(error, QStringLiteral("database_error"), QStringLiteral("database failed"), std::nullopt,
         QStringLiteral("bootstrap"), stackTrace);
}

void ErrorReporter::reportDownloadError(const std::exception_ptr &error, const QString &source,
                                        const std::optional<QString> &errorCode) {
  const std::exception_ptr reported = error ? error : std::make_exception_ptr(std::runtime_error("download failed"));
  report(reported, QStringLiteral("download_error"), QStringLiteral("download failed"), std::nullopt, source, {},
         errorCode);
}

}  // namespace ovra
