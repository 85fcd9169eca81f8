/*
 * Catches whatever escapes an event handler during delivery and passes it to one shared error
 * handler, or logs it when none is installed.
 */
#include "embedding/guarded_application.h"

#include <QtGlobal>

#include <utility>

namespace ovra {

namespace {
// A function-local static is built on first use, so the setter works even when called during
// static initialisation elsewhere.
UncaughtEventErrorHandler &uncaughtEventErrorHandler() {
  static UncaughtEventErrorHandler handler;
  return handler;
}
}  // namespace

void setUncaughtEventErrorHandler(UncaughtEventErrorHandler handler) {
  uncaughtEventErrorHandler() = std::move(handler);
}

bool GuardedApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const auto error = std::current_exception();
    try {
      if (const auto &handler = uncaughtEventErrorHandler()) {
        handler(error);
      } else {
        qCritical("uncaught error(platform)");
      }
    } catch (...) {
      qCritical("uncaught error(platform): the error handler failed");
    }
    // Handled: one failing event handler must not end the program.
    return false;
  }
}

}  // namespace ovra
