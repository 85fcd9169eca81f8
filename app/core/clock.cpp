#include "app/core/clock.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace ovra {

qint64 Instant::toMSecsSinceEpoch() const {
  qint64 ms = micros / 1000;
  if (micros % 1000 < 0) {
    --ms;
  }
  return ms;
}

int Instant::microsOfMilli() const { return int(micros - toMSecsSinceEpoch() * 1000); }

namespace detail_clock {

namespace {
// The timers whose timeout is being delivered on this thread, innermost last (a callback may turn a nested
// event loop, in which other timers fire).
thread_local std::vector<const QTimer *> firingTimers;
}  // namespace

// A QTimer owned by the handle: deleting the handle deletes the QTimer, which never fires afterwards.
class QtTimer final : public Timer {
 public:
  QtTimer(std::chrono::milliseconds delay, bool repeat, std::function<void()> callback)
      : timer_(std::make_unique<QTimer>()), callback_(std::move(callback)) {
    timer_->setSingleShot(!repeat);
    // Precise timers: coarse ones fire up to 5 % early, which a 2 s flush or a 60 s heartbeat would notice.
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(delay);
    QObject::connect(timer_.get(), &QTimer::timeout, [this, timer = timer_.get()] {
      // Copy first: the callback may destroy this handle.
      auto callback = callback_;
      if (callback) {
        firingTimers.push_back(timer);
        callback();
        firingTimers.erase(std::find(firingTimers.begin(), firingTimers.end(), timer));
      }
    });
    timer_->start();
  }
  ~QtTimer() override {
    timer_->stop();
    QObject::disconnect(timer_.get(), nullptr, nullptr, nullptr);
    // Destroyed from inside its own timeout, the QTimer is still emitting further up the stack: it goes on
    // the next turn of the event loop. Anywhere else it goes now, so a handle dropped as the process ends
    // (when the loop never turns again) leaves nothing behind.
    if (std::find(firingTimers.begin(), firingTimers.end(), timer_.get()) != firingTimers.end()) {
      timer_.release()->deleteLater();
    }
  }
  void cancel() override { timer_->stop(); }
  bool isActive() const override { return timer_->isActive(); }

 private:
  std::unique_ptr<QTimer> timer_;
  std::function<void()> callback_;
};

}  // namespace detail_clock

Instant SystemClock::now() const {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return Instant{std::chrono::duration_cast<std::chrono::microseconds>(since).count()};
}

std::unique_ptr<Timer> SystemClock::singleShot(std::chrono::milliseconds delay, std::function<void()> callback) {
  return std::make_unique<detail_clock::QtTimer>(delay, false, std::move(callback));
}

std::unique_ptr<Timer> SystemClock::periodic(std::chrono::milliseconds interval, std::function<void()> callback) {
  return std::make_unique<detail_clock::QtTimer>(interval, true, std::move(callback));
}

SystemClock &SystemClock::instance() {
  // Never destroyed: sinks and services held in static state still read the clock while the process
  // exits, after function-local statics may already be gone. It holds no state, so nothing leaks.
  static auto *clock = new SystemClock;
  return *clock;
}

Clock &Clock::system() { return SystemClock::instance(); }

TimerSource &TimerSource::system() { return SystemClock::instance(); }

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
  timer_ = timers_->singleShot(delay_, [handle] { handle.resume(); });
}

}  // namespace ovra
