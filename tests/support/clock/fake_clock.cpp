/*
 * Keeps virtual-time timers in a map sorted by due time and sequence number, so the front entry is
 * the next to fire. Both kinds of timer go through start, which queues an entry and returns a
 * handle sharing it; advance takes due entries off the front, moves time up to each and runs its
 * callback.
 */
#include "support/clock/fake_clock.h"

namespace ovra::testing {

struct FakeClock::Entry {
  quint64 id = 0;
  Key key;
  std::chrono::milliseconds interval{0};
  bool repeat = false;
  bool queued = false;
  std::function<void()> callback;
};

class FakeClock::FakeTimer final : public Timer {
 public:
  FakeTimer(FakeClock *clock, std::shared_ptr<Entry> entry, std::weak_ptr<bool> alive)
      : clock_(clock), entry_(std::move(entry)), alive_(std::move(alive)) {}
  ~FakeTimer() override { cancel(); }
  void cancel() override {
    // The clock's alive_ is its last member and so is destroyed first: a handle owned by a queued
    // callback finds it expired while the queue is being torn down, and leaves the map alone.
    if (!alive_.expired() && entry_->queued) {
      clock_->queue_.erase(entry_->key);
      entry_->queued = false;
    }
    entry_->repeat = false;
  }
  bool isActive() const override { return !alive_.expired() && entry_->queued; }

 private:
  FakeClock *clock_;
  std::shared_ptr<Entry> entry_;
  std::weak_ptr<bool> alive_;
};

FakeClock::FakeClock(Instant start) : now_(start), alive_(std::make_shared<bool>(true)) {}

FakeClock::~FakeClock() = default;

std::unique_ptr<Timer> FakeClock::singleShot(std::chrono::milliseconds delay, std::function<void()> callback) {
  return start(delay, false, std::move(callback));
}

std::unique_ptr<Timer> FakeClock::periodic(std::chrono::milliseconds interval, std::function<void()> callback) {
  return start(interval, true, std::move(callback));
}

std::unique_ptr<Timer> FakeClock::start(std::chrono::milliseconds delay, bool repeat, std::function<void()> callback) {
  auto entry = std::make_shared<Entry>();
  entry->id = nextSeq_++;
  entry->interval = std::max(delay, std::chrono::milliseconds(0));
  entry->repeat = repeat;
  entry->callback = std::move(callback);
  entry->key = Key{now_ + entry->interval, entry->id};
  entry->queued = true;
  queue_.emplace(entry->key, entry);
  return std::make_unique<FakeTimer>(this, entry, alive_);
}

std::optional<Instant> FakeClock::nextDue() const {
  if (queue_.empty()) {
    return std::nullopt;
  }
  return queue_.begin()->first.first;
}

void FakeClock::advance(std::chrono::microseconds d) {
  const Instant target = now_ + d;
  while (!queue_.empty() && queue_.begin()->first.first <= target) {
    auto node = queue_.extract(queue_.begin());
    std::shared_ptr<Entry> entry = node.mapped();
    entry->queued = false;
    // After setNow jumped ahead an entry can be overdue; firing it must not pull time back.
    if (entry->key.first > now_) {
      now_ = entry->key.first;
    }
    if (entry->repeat) {
      // A periodic timer with a zero interval would spin forever; one microsecond keeps time moving.
      const auto step =
          entry->interval.count() > 0 ? std::chrono::microseconds(entry->interval) : std::chrono::microseconds(1);
      // Requeued before the callback runs, so a callback that cancels its own timer finds the
      // entry in the queue and removes it. With a 100 ms interval, advancing 250 ms fires at 100
      // and 200 and leaves 300 queued.
      entry->key = Key{now_ + step, nextSeq_++};
      entry->queued = true;
      queue_.emplace(entry->key, entry);
    }
    auto callback = entry->callback;  // the callback may drop the timer handle
    if (callback) {
      callback();
    }
  }
  if (target > now_) {
    now_ = target;
  }
}

}  // namespace ovra::testing
