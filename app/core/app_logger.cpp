/*
 * Turns log calls into redacted records and passes them to the configured outputs, the developer
 * log being the first. A call is tested against the shared threshold, stamped by the current
 * clock, redacted, then written to each sink in turn on the caller's thread. The threshold and
 * clock are atomics, while the sink list and the developer log's replaceable output each have
 * their own mutex. Both locks are held only to copy or swap, so no sink or output function runs
 * under them.
 */
#include "app/core/app_logger.h"

#include "app/core/log_redactor.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ovra {

QString label(LogLevel level) {
  switch (level) {
    case LogLevel::trace:
      return QStringLiteral("TRACE");
    case LogLevel::debug:
      return QStringLiteral("DEBUG");
    case LogLevel::info:
      return QStringLiteral("INFO");
    case LogLevel::warning:
      return QStringLiteral("WARN");
    case LogLevel::error:
      return QStringLiteral("ERROR");
    case LogLevel::fatal:
      return QStringLiteral("FATAL");
  }
  return QStringLiteral("INFO");
}

QString toString(LogLevel level) {
  // Indexed by the enum's integer value, so the names must stay in LogLevel's declaration order.
  static const char *const names[] = {"trace", "debug", "info", "warning", "error", "fatal"};
  return QStringLiteral("LogLevel.") + QString::fromLatin1(names[int(level)]);
}

// A reference says nothing about the error's lifetime, so a clone is kept; the shared-pointer
// constructor below can share the object itself.
LoggedError::LoggedError(const AppError &error) : present_(true), text_(error.toString()), appError_(error.clone()) {}

LoggedError::LoggedError(const AppErrorPtr &error) : present_(bool(error)) {
  if (error) {
    text_ = error->toString();
    appError_ = error;
  }
}

LoggedError::LoggedError(const std::exception_ptr &thrown) : present_(bool(thrown)) {
  if (!thrown) {
    return;
  }
  // Rethrowing is how the type behind an exception_ptr is found. AppError derives from
  // std::exception, so its handler must come first or the kind and class name would be lost.
  try {
    std::rethrow_exception(thrown);
  } catch (const AppError &error) {
    text_ = error.toString();
    // Given the exception_ptr, from returns the very object that was thrown, not a clone.
    appError_ = AppError::from(thrown);
  } catch (const std::exception &error) {
    text_ = QString::fromUtf8(error.what());
  } catch (const QString &text) {
    text_ = text;
  } catch (...) {
    text_ = AppError::from(thrown)->message();
  }
}

LoggedError::LoggedError(const std::exception &error) : present_(true) {
  // An AppError may arrive typed as its base class; the cast recovers it so that its full text
  // form and the object are kept.
  if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
    text_ = appError->toString();
    appError_ = appError->clone();
  } else {
    text_ = QString::fromUtf8(error.what());
  }
}

LoggedError::LoggedError(const QString &text) : present_(true), text_(text) {}

LoggedError LoggedError::redacted() const {
  LoggedError copy = *this;
  // Only the text is replaced; the copy still shares the same immutable AppError.
  copy.text_ = LogRedactor::redactText(text_);
  return copy;
}

namespace detail_logger {

// The global logging state. Logging runs on the UI thread, but the database worker may log too, so
// the sink list is copied under a lock and the threshold is atomic.
struct LogState {
  // Until configure runs, entries from info upwards go to the developer log alone.
  std::atomic<int> threshold{severity(LogLevel::info)};
  std::mutex mutex;
  std::vector<LogSinkPtr> sinks{DeveloperLogSink::shared()};
  std::atomic<const Clock *> clock{nullptr};
};

LogState &state() {
  static LogState s;
  return s;
}

std::mutex &developerOutputMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const DeveloperLogSink::Entry &)> &developerOutput() {
  static std::function<void(const DeveloperLogSink::Entry &)> output;
  return output;
}

}  // namespace detail_logger

void AppLogger::log(LogLevel level, const QString &message, const LogData &data, const QString &stackTrace,
                    const LoggedError &error) const {
  auto &s = detail_logger::state();
  // With the threshold at info (severity 2), debug (1) returns here and warning (3) goes on.
  // Relaxed order is enough because no other data is published through this number.
  if (severity(level) < s.threshold.load(std::memory_order_relaxed)) {
    return;
  }
  try {
    const Clock *clock = s.clock.load();
    LogRecord record;
    record.time = (clock ? *clock : Clock::system()).now();
    record.level = level;
    record.tag = tag_;
    record.message = LogRedactor::redactText(message);
    // The error's text would otherwise carry magnet links and hashes to every output.
    record.error = error.isPresent() ? error.redacted() : error;
    record.stackTrace = stackTrace;
    record.data = LogRedactor::redactMap(data);

    // Writing from a copy lets a sink log or call configure without deadlocking on the mutex. The
    // shared pointers keep each sink alive until this loop ends, even if configure drops it
    // meanwhile.
    std::vector<LogSinkPtr> sinks;
    {
      std::lock_guard lock(s.mutex);
      sinks = s.sinks;
    }
    for (const LogSinkPtr &sink : sinks) {
      try {
        sink->write(record);
      } catch (...) {
        // One failing output must not keep the record from the others.
      }
    }
  } catch (...) {
    // A log call never fails its caller.
  }
}

void AppLogger::configure(LogLevel threshold, std::vector<LogSinkPtr> sinks) {
  auto &s = detail_logger::state();
  s.threshold.store(severity(threshold));
  std::vector<LogSinkPtr> list;
  list.reserve(sinks.size() + 1);
  list.push_back(DeveloperLogSink::shared());
  // Null sinks are skipped, so log can call each entry unchecked: {null, a} gives developer log,
  // a.
  for (LogSinkPtr &sink : sinks) {
    if (sink) {
      list.push_back(std::move(sink));
    }
  }
  std::lock_guard lock(s.mutex);
  // The threshold was stored earlier, outside the lock, so a concurrent log call may briefly pair
  // the new threshold with the old sinks.
  s.sinks = std::move(list);
}

LogLevel AppLogger::threshold() { return LogLevel(detail_logger::state().threshold.load()); }

std::vector<LogSinkPtr> AppLogger::sinks() {
  auto &s = detail_logger::state();
  std::lock_guard lock(s.mutex);
  return s.sinks;
}

// Only the pointer is stored, so the clock must stay alive until another one or null is set and
// running log calls are done.
void AppLogger::setClock(const Clock *clock) { detail_logger::state().clock.store(clock); }

const std::shared_ptr<DeveloperLogSink> &DeveloperLogSink::shared() {
  static const auto sink = std::make_shared<DeveloperLogSink>();
  return sink;
}

void DeveloperLogSink::write(const LogRecord &record) {
  Entry entry;
  entry.message = record.message;
  entry.name = record.tag;
  entry.level = entryLevel(record.level);
  entry.time = record.time;
  // The error text goes through the same redaction as everywhere else: it would otherwise carry magnet
  // links and hashes to the console.
  entry.error = record.error.isPresent() ? LogRedactor::redactText(record.error.text()) : QString();
  entry.stackTrace = record.stackTrace;
  writeEntry(entry);
}

void DeveloperLogSink::writeEntry(const Entry &entry) {
  // The function is copied out so it runs unlocked and may itself call setOutput.
  std::function<void(const Entry &)> output;
  {
    std::lock_guard lock(detail_logger::developerOutputMutex());
    output = detail_logger::developerOutput();
  }
  if (output) {
    output(entry);
    return;
  }
  // A warning tagged storage.service reads: 12:00:00.000 [storage.service] (600) text.
  QString line = entry.time.toLocal().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral(" [") + entry.name +
                 QStringLiteral("] (") + QString::number(entry.level) + QStringLiteral(") ") + entry.message;
  if (!entry.error.isEmpty()) {
    line += QStringLiteral(" | error=") + entry.error;
  }
  if (!entry.stackTrace.isEmpty()) {
    line += u'\n' + entry.stackTrace.trimmed();
  }
  line += u'\n';
  const QByteArray bytes = line.toUtf8();
  // The entry is built whole and written in one call, which keeps its lines together.
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

void DeveloperLogSink::setOutput(std::function<void(const Entry &)> output) {
  std::lock_guard lock(detail_logger::developerOutputMutex());
  detail_logger::developerOutput() = std::move(output);
}

}  // namespace ovra
