#pragma once

#include <QApplication>

#include <exception>
#include <functional>

#include "embedding/embedding_export.h"

namespace ovra {

// What to do with an exception that an event handler or slot let escape into the event loop. The app
// module installs its reporter at start; until then (and if the handler itself fails) it is logged.
using UncaughtEventErrorHandler = std::function<void(std::exception_ptr)>;
OVRA_EMBEDDING_API void setUncaughtEventErrorHandler(UncaughtEventErrorHandler handler);

// The host's application object: an exception thrown while an event is delivered is handed to the
// handler above instead of ending the process.
class OVRA_EMBEDDING_API GuardedApplication : public QApplication {
 public:
  GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}
  bool notify(QObject *receiver, QEvent *event) override;
};

}  // namespace ovra
