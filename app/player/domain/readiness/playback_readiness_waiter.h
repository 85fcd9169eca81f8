#pragma once

#include "app/core/clock.h"
#include "app/player/domain/readiness/playback_readiness.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class StreamingReadiness;

// One cancellable readiness wait. Its result completes once: ready, failed, waiting with timedOut, or
// waiting with cancelled when it was stopped; a stop during a pause ends the pause at once.
class PlaybackReadinessWaiter : public std::enable_shared_from_this<PlaybackReadinessWaiter> {
 public:
  // Awaits the single result (at once when it is already there).
  QCoro::Task<PlaybackReadinessResult> result();
  const std::optional<PlaybackReadinessResult> &completedResult() const { return result_; }
  void stop();
  bool isStopped() const { return stopped_; }

 private:
  friend class StreamingReadiness;
  struct Pause;

  void complete(PlaybackReadinessResult result);
  // Pauses for the delay on the timers, or until stop, whichever comes first.
  Pause pause(TimerSource &timers, std::chrono::milliseconds delay);

  bool stopped_ = false;
  std::optional<PlaybackReadinessResult> result_;
  std::vector<std::function<void()>> resultListeners_;
  std::function<void()> wakePause_;
};

// Not an aggregate: it is awaited as a temporary, which g++ 12 mishandles for aggregates.
struct PlaybackReadinessWaiter::Pause {
  Pause(PlaybackReadinessWaiter *w, TimerSource *t, std::chrono::milliseconds d) : waiter(w), timers(t), delay(d) {}
  Pause(Pause &&) = default;

  PlaybackReadinessWaiter *waiter;
  TimerSource *timers;
  std::chrono::milliseconds delay;
  std::unique_ptr<Timer> timer;

  bool await_ready() const noexcept { return waiter->stopped_; }
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() noexcept;
};

}  // namespace ovra
