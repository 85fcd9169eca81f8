/*
 * Turns failures in the database layer into the app's DatabaseError and sends its warnings to one
 * shared logger. The helpers that inspect a std::exception_ptr learn its type by rethrowing it
 * inside their own try block, so the pointer must hold an exception.
 */
#include "app/data/core_bridge.h"

#include "app/core/app_error.h"
#include "app/core/app_logger.h"

namespace ovra::db {

namespace core_bridge_detail {
const AppLogger &databaseLogger() {
  static const AppLogger logger(QStringLiteral("database"));
  return logger;
}
}  // namespace core_bridge_detail

void throwDatabaseError(const QString &message, const QString &statement) {
  JsonMap details = JsonMap::object();
  // The statement text is our own SQL with `?` marks: it never carries a bound value.
  if (!statement.isEmpty()) details["statement"] = statement.toStdString();
  // Without a statement the error gets a default-constructed JsonMap, not the empty object made
  // above.
  throw DatabaseError(message, statement.isEmpty() ? JsonMap() : details);
}

bool isDatabaseError(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseError &) {
    return true;
  } catch (...) {
    return false;
  }
}

// Handlers are tried in order, so an AppError gives its own message before the general what() text
// is considered.
QString describeError(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppError &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

void logDatabaseWarning(const QString &message, const QStringList &indexes) {
  LogData data = LogData::object();
  // With no indexes the entry carries no "indexes" key at all, not an empty list.
  if (!indexes.isEmpty()) {
    JsonMap list = JsonMap::array();
    for (const QString &name : indexes) list.push_back(name.toStdString());
    data["indexes"] = list;
  }
  core_bridge_detail::databaseLogger().warning(message, data);
}

void logDatabaseWarningWithError(const QString &message, const QString &error) {
  core_bridge_detail::databaseLogger().warning(message, {}, LoggedError(error));
}

}  // namespace ovra::db
