#pragma once
// Waiting for something to happen in a test: the Qt event loop runs until a condition holds, never for a
// fixed time. Real time passes for sockets, the database worker and libmpv; a test on a fake clock moves it
// forward between turns.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace ovra::testing {

// Runs the event loop until `condition` holds or `limitMs` of real time passed; answers whether it held.
// Each turn is a short nested event loop, so timers, posted events and deferred deletions run as in the
// app's own loop. `eachTurn`, when given, runs before every turn (a fake clock moving on, say).
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 10000,
                      const std::function<void()> &eachTurn = {}) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > limitMs) return condition();
    if (eachTurn) eachTurn();
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace ovra::testing
