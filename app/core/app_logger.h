#pragma once

#include "app/core/app_error.h"
#include "app/core/clock.h"
#include "app/core/json_qt.h"
#include "app/core/log_level.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace ovra {

// The data map of a log entry: text keys in the caller's order, any JSON value.
//   log.info("task added", {{"taskId", id}, {"files", n}});
using LogData = JsonMap;

// The error a caller attaches to a log entry: an AppError, anything thrown, or a plain text. Only its
// text form is kept for the outputs, plus the AppError itself when there is one.
class LoggedError {
 public:
  LoggedError() = default;
  LoggedError(const AppError &error);                                      // NOLINT(google-explicit-constructor)
  LoggedError(const AppErrorPtr &error);                                   // NOLINT(google-explicit-constructor)
  LoggedError(const std::exception_ptr &thrown);                           // NOLINT(google-explicit-constructor)
  LoggedError(const std::exception &error);                                // NOLINT(google-explicit-constructor)
  LoggedError(const QString &text);                                        // NOLINT(google-explicit-constructor)
  LoggedError(const char *text) : LoggedError(QString::fromUtf8(text)) {}  // NOLINT

  bool isPresent() const { return present_; }
  // The error's own text form (not redacted).
  const QString &text() const { return text_; }
  const AppErrorPtr &appError() const { return appError_; }
  // The same error with its text passed through LogRedactor::redactText.
  LoggedError redacted() const;

 private:
  bool present_ = false;
  QString text_;
  AppErrorPtr appError_;
};

// One accepted log entry, as every output sees it.
struct LogRecord {
  Instant time;
  LogLevel level = LogLevel::info;
  QString tag;
  QString message;                   // redacted
  LoggedError error;                 // its text already redacted
  QString stackTrace;                // empty: none
  LogData data = LogData::object();  // redacted; an empty object when the caller gave none
};

// An output of the log. write is synchronous; an output with slow work only queues the record.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord &record) = 0;
};

using LogSinkPtr = std::shared_ptr<LogSink>;

// A named logger. The tag is the service's dotted name ("storage.service"). Every logger shares one
// global threshold and one global list of outputs; entries are redacted before any output sees them.
// Logging never throws.
class AppLogger {
 public:
  explicit AppLogger(QString tag) : tag_(std::move(tag)) {}

  const QString &tag() const { return tag_; }

  void log(LogLevel level, const QString &message, const LogData &data = {}, const QString &stackTrace = {},
           const LoggedError &error = {}) const;
  void debug(const QString &message, const LogData &data = {}, const LoggedError &error = {},
             const QString &stackTrace = {}) const {
    log(LogLevel::debug, message, data, stackTrace, error);
  }
  void info(const QString &message, const LogData &data = {}, const LoggedError &error = {},
            const QString &stackTrace = {}) const {
    log(LogLevel::info, message, data, stackTrace, error);
  }
  void warning(const QString &message, const LogData &data = {}, const LoggedError &error = {},
               const QString &stackTrace = {}) const {
    log(LogLevel::warning, message, data, stackTrace, error);
  }
  void error(const QString &message, const LogData &data = {}, const LoggedError &err = {},
             const QString &stackTrace = {}) const {
    log(LogLevel::error, message, data, stackTrace, err);
  }

  // Sets the threshold and the outputs: the developer log first, then the given sinks in order.
  static void configure(LogLevel threshold, std::vector<LogSinkPtr> sinks = {});
  static LogLevel threshold();
  static bool isEnabled(LogLevel level) { return severity(level) >= severity(threshold()); }
  // The current outputs, in order.
  static std::vector<LogSinkPtr> sinks();
  // The clock that stamps records (tests pin it). Null restores the system clock.
  static void setClock(const Clock *clock);

 private:
  QString tag_;
};

// The developer log: stderr on this platform. Each entry carries the text, the tag as its name, the
// numeric level (severity × 200), the time, the error and the stack trace; the data map is not shown.
class DeveloperLogSink final : public LogSink {
 public:
  struct Entry {
    QString message;
    QString name;
    int level = 0;
    Instant time;
    QString error;       // empty: none
    QString stackTrace;  // empty: none
  };

  void write(const LogRecord &record) override;

  // The one shared instance, always the first output.
  static const std::shared_ptr<DeveloperLogSink> &shared();
  // 0, 200, 400, 600, 800, 1000.
  static int entryLevel(LogLevel level) { return severity(level) * 200; }
  // One entry straight to the developer log, bypassing AppLogger (used where logging must not feed back
  // into itself).
  static void writeEntry(const Entry &entry);
  // Replaces the output (tests capture entries); an empty function restores stderr.
  static void setOutput(std::function<void(const Entry &)> output);
};

}  // namespace ovra
