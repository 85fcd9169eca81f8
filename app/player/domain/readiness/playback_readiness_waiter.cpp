/*
 * Implements the suspend and resume side of a readiness wait. The wait loop sleeps in Pause and is
 * woken by its timer or by stop(); callers of result() sleep in ResultAwaiter until complete()
 * stores the one result. The wake-ups are plain callbacks, one slot for the loop and a list for
 * the callers, and they run inside the call that triggers them.
 */
#include "app/player/domain/readiness/playback_readiness_waiter.h"

#include <QObject>

namespace ovra {

QString statusName(PlaybackReadinessStatus status) {
  switch (status) {
    case PlaybackReadinessStatus::waiting:
      return QStringLiteral("waiting");
    case PlaybackReadinessStatus::ready:
      return QStringLiteral("ready");
    case PlaybackReadinessStatus::failed:
      return QStringLiteral("failed");
  }
  return {};
}

QString PlaybackReadinessResult::toString() const {
  QString text = QStringLiteral("PlaybackReadinessResult(") + statusName(status);
  if (message) {
    text += QStringLiteral(", ") + *message;
  }
  if (timedOut) {
    text += QStringLiteral(", timedOut");
  }
  if (cancelled) {
    text += QStringLiteral(", cancelled");
  }
  return text + u')';
}

void PlaybackReadinessWaiter::Pause::await_suspend(std::coroutine_handle<> handle) {
  // Whichever of the timer and the stop signal comes first resumes; the other is dropped.
  auto resumed = std::make_shared<bool>(false);
  // Both callbacks share the flag, since resuming a coroutine handle a second time is undefined
  // behaviour.
  auto resume = [handle, resumed] {
    if (!*resumed) {
      *resumed = true;
      handle.resume();
    }
  };
  waiter->wakePause_ = resume;
  timer = timers->singleShot(delay, resume);
}

// Drops both wake-up paths, so a stop() outside a pause finds nothing to resume.
void PlaybackReadinessWaiter::Pause::await_resume() noexcept {
  timer.reset();
  waiter->wakePause_ = nullptr;
}

PlaybackReadinessWaiter::Pause PlaybackReadinessWaiter::pause(TimerSource &timers, std::chrono::milliseconds delay) {
  return Pause(this, &timers, delay);
}

void PlaybackReadinessWaiter::complete(PlaybackReadinessResult result) {
  // The first result stays: a stop() after ready does not turn it into cancelled.
  if (result_) {
    return;
  }
  result_ = std::move(result);
  // Moved out before the calls, because a listener resumes a coroutine at once and that code may
  // reach this waiter again. result_ is set by then, as result() reads it on resuming.
  auto listeners = std::move(resultListeners_);
  resultListeners_.clear();
  for (auto &listener : listeners) {
    listener();
  }
}

void PlaybackReadinessWaiter::stop() {
  if (stopped_) {
    return;
  }
  // Set before the wake-up, because the loop runs inside wake() and tests this flag.
  stopped_ = true;
  if (auto wake = std::exchange(wakePause_, nullptr)) {
    // The wait loop sees the stop when it resumes and ends without a further probe.
    wake();
  }
  PlaybackReadinessResult cancelled = PlaybackReadinessResult::waiting(QStringLiteral("已停止等待"));
  cancelled.cancelled = true;
  complete(cancelled);
}

namespace {

struct ResultAwaiter {
  std::shared_ptr<PlaybackReadinessWaiter> waiter;
  std::vector<std::function<void()>> *listeners;
  // With a result present the caller must not suspend: complete() has already run its listeners
  // and would not call a new one.
  bool await_ready() const noexcept { return waiter->completedResult().has_value(); }
  void await_suspend(std::coroutine_handle<> handle) {
    listeners->push_back([handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<PlaybackReadinessResult> PlaybackReadinessWaiter::result() {
  // The frame holds its own share, so the waiter lives through the suspension; this needs a waiter
  // owned by a shared_ptr.
  std::shared_ptr<PlaybackReadinessWaiter> self = shared_from_this();
  // Named first: g++ 12 mishandles an aggregate temporary inside a co_await expression.
  ResultAwaiter awaiter{self, &self->resultListeners_};
  co_await awaiter;
  co_return PlaybackReadinessResult(*self->result_);
}

}  // namespace ovra
