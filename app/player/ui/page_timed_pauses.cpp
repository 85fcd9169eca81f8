#include "app/player/ui/page_timed_pauses.h"

namespace ovra {

namespace {

constexpr std::chrono::milliseconds kPageFrame{16};

}  // namespace

struct PageTimedPauses::Awaiter {
  PageTimedPauses *pauses;
  std::chrono::milliseconds delay;

  bool await_ready() const noexcept { return !pauses->mounted_; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The timer lives in the page's list: it never fires for a page that is gone.
    const quint64 id = pauses->next_++;
    Pending &pending = pauses->pending_[id];
    pending.waiter = handle;
    pending.timer = pauses->timers_->singleShot(delay, [owner = pauses, id] { owner->end(id); });
  }
  void await_resume() const noexcept {}
};

QCoro::Task<void> PageTimedPauses::pause(std::chrono::milliseconds delay) {
  Awaiter awaiter{this, delay};
  co_await awaiter;
}

QCoro::Task<void> PageTimedPauses::waitFrames(int frames) {
  auto wait = pause(frames * kPageFrame);
  co_await std::move(wait);
}

void PageTimedPauses::end(quint64 id) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) {
    return;
  }
  const std::coroutine_handle<> waiter = found->second.waiter;
  pending_.erase(found);  // destroys the timer, possibly from inside its own timeout, which it allows
  waiter.resume();
}

void PageTimedPauses::endAll() {
  while (!pending_.empty()) {
    end(pending_.begin()->first);
  }
}

}  // namespace ovra
