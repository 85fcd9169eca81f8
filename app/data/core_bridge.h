#pragma once
// The few places where the database layer meets the app's shared error and logging services.
// Everything in app/data goes through these helpers, so the shared types are named in one file only.

#include <QString>
#include <QStringList>
#include <exception>

namespace ovra::db {

// Raises the app's database failure with the given message; `statement` says what ran (never values).
[[noreturn]] void throwDatabaseError(const QString &message, const QString &statement = {});

// True when the exception is the app's database failure (used by tests and by callers that re-wrap).
bool isDatabaseError(const std::exception_ptr &error);

// Text of a failure for diagnostics (never shown to the user).
QString describeError(const std::exception_ptr &error);

// Warning on the "database" logger.
void logDatabaseWarning(const QString &message, const QStringList &indexes = {});
void logDatabaseWarningWithError(const QString &message, const QString &error);

}  // namespace ovra::db
