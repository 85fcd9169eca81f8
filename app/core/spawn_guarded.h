#pragma once

#include <QCoroTask>
#include <QString>

#include <coroutine>
#include <exception>

namespace ovra {

// Where an uncaught error surfaced; each becomes "uncaught error(<source>)" in the diagnostics log.
inline constexpr char kZoneErrorSource[] = "zone";          // detached work and guarded callbacks
inline constexpr char kPlatformErrorSource[] = "platform";  // the event-loop boundary
inline constexpr char kFrameworkErrorSource[] = "qt";       // building a view

// The one reporting path for errors nobody caught: never raises.
void reportUncaughtError(std::exception_ptr error, const QString &stackTrace, const QString &source);

namespace spawn_guarded_detail {
// Detached work that has not finished yet, by coroutine frame. Work can wait on something that will not
// answer any more (the event loop that has stopped at exit): such a frame is never resumed and lives,
// with all it holds, to the end of the process. Listing it here says so, and keeps it reachable
// for leak checkers; the list itself is never destroyed, since work may still be pending while static
// objects are torn down.
void trackDetachedWork(void *frame);
void untrackDetachedWork(void *frame);

// Awaiting it gives the awaiting coroutine's own frame, without suspending.
struct OwnFrame {
  void *frame = nullptr;
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle) noexcept {
    frame = handle.address();
    return false;
  }
  void *await_resume() const noexcept { return frame; }
};

template <class T>
QCoro::Task<void> runGuarded(QCoro::Task<T> task, QString source) {
  OwnFrame own;
  void *const frame = co_await own;
  trackDetachedWork(frame);
  try {
    co_await std::move(task);
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, source);
  }
  untrackDetachedWork(frame);
}
}  // namespace spawn_guarded_detail

// How many detached tasks are still running.
int pendingDetachedWork();

// Starts detached work: nothing awaits it, so whatever it throws is reported here instead of being lost.
template <class T>
void spawnGuarded(QCoro::Task<T> task, const QString &source = QString::fromLatin1(kZoneErrorSource)) {
  spawn_guarded_detail::runGuarded(std::move(task), source);
}

}  // namespace ovra
