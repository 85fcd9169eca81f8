#pragma once

#include "app/core/spawn_guarded.h"

#include <QApplication>
#include <QLabel>
#include <QString>

#include <functional>

namespace ovra {

// The shell's side of the error reporting: views that could not be built, callbacks of timers and signal
// handlers, and the event-loop boundary. Detached work and the reporting path itself are in
// app/core/spawn_guarded.h, which this header includes.

// The text shown in place of a view that could not be built.
class BuildErrorPlaceholder : public QLabel {
  Q_OBJECT
 public:
  explicit BuildErrorPlaceholder(QWidget *parent = nullptr);
};

// Builds a view; a builder that throws (or gives nothing) is reported and replaced by the placeholder.
QWidget *buildViewGuarded(const std::function<QWidget *()> &build);

// Wraps a callback for timers and signal handlers: an escaping exception is reported, never thrown into
// the event loop.
std::function<void()> guardedCallback(std::function<void()> callback);

// Routes exceptions that escape an event handler or slot (caught by the host's application object) to
// the reporter in app/core/spawn_guarded.h.
void installEventLoopErrorHook();

}  // namespace ovra
