#pragma once

#include "app/core/clock.h"

#include <chrono>
#include <coroutine>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

namespace ovra {

// Timed pauses of a page's own work. Ending them all (when the page goes) resumes every pending pause at
// once: its coroutine sees the page unmounted and ends, instead of waiting on a timer nothing fires any
// more. A pause asked for while the page is unmounted does not wait.
class PageTimedPauses {
 public:
  PageTimedPauses(TimerSource *timers, const bool &mounted) : timers_(timers), mounted_(mounted) {}
  PageTimedPauses(const PageTimedPauses &) = delete;
  PageTimedPauses &operator=(const PageTimedPauses &) = delete;

  QCoro::Task<void> pause(std::chrono::milliseconds delay);
  // About the given number of display frames.
  QCoro::Task<void> waitFrames(int frames);
  void endAll();

 private:
  struct Awaiter;
  struct Pending {
    std::coroutine_handle<> waiter;
    std::unique_ptr<Timer> timer;
  };
  void end(quint64 id);

  TimerSource *timers_;
  const bool &mounted_;
  std::map<quint64, Pending> pending_;
  quint64 next_ = 0;
};

}  // namespace ovra
