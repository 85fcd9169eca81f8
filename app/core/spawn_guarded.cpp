/*
 * Keeps one process-wide set of the frames of detached work still pending, and forwards uncaught
 * errors to the reporter. A frame is counted from its track call until its untrack call, and the
 * set is reached only under its mutex, so these calls may come from different threads.
 */
#include "app/core/spawn_guarded.h"

#include "app/core/uncaught_error_report.h"

#include <mutex>
#include <unordered_set>

namespace ovra {

namespace {

struct DetachedWork {
  std::mutex mutex;
  std::unordered_set<void *> frames;
};

DetachedWork &detachedWork() {
  static auto *const work = new DetachedWork;  // never destroyed: see spawn_guarded.h
  return *work;
}

}  // namespace

void spawn_guarded_detail::trackDetachedWork(void *frame) {
  DetachedWork &work = detachedWork();
  const std::lock_guard lock(work.mutex);
  work.frames.insert(frame);
}

void spawn_guarded_detail::untrackDetachedWork(void *frame) {
  DetachedWork &work = detachedWork();
  const std::lock_guard lock(work.mutex);
  // Erasing a frame that isn't in the set does nothing.
  work.frames.erase(frame);
}

int pendingDetachedWork() {
  DetachedWork &work = detachedWork();
  const std::lock_guard lock(work.mutex);
  // A snapshot: the count may change as soon as the lock is released.
  return int(work.frames.size());
}

void reportUncaughtError(std::exception_ptr error, const QString &stackTrace, const QString &source) {
  try {
    entry_detail::reportUncaught(error, stackTrace, source);
  } catch (...) {
    // Reporting must never become a second failure.
  }
}

}  // namespace ovra
