/*
 * Converts a caught exception to an AppError and, when an operation name is given, returns a copy
 * that carries it in its details.
 */
#include "app/core/run_guarded.h"

namespace ovra::detail_guard {

AppErrorPtr guardedError(std::exception_ptr thrown, const std::optional<QString> &operation) {
  AppErrorPtr error = AppError::from(std::move(thrown));
  if (!operation) {
    return error;
  }
  JsonMap details = JsonMap::object();
  if (error->hasDetails()) {
    for (auto it = error->details().begin(); it != error->details().end(); ++it) {
      details[it.key()] = it.value();
    }
  }
  // Set after the copying loop, so an inner operation's name can't overwrite this one.
  details["operation"] = operation->toStdString();
  return error->copyWithDetails(std::move(details));
}

}  // namespace ovra::detail_guard
