#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace ovra {

// A point in time with microsecond precision (QDateTime holds milliseconds only). Log records and
// anything that needs finer time than QDateTime use it.
struct Instant {
  qint64 micros = 0;  // since 1970-01-01T00:00:00Z

  static Instant fromMSecsSinceEpoch(qint64 ms) { return Instant{ms * 1000}; }
  static Instant fromDateTime(const QDateTime &time) { return fromMSecsSinceEpoch(time.toMSecsSinceEpoch()); }
  qint64 toMSecsSinceEpoch() const;  // floor division, also before 1970
  QDateTime toLocal() const { return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch()); }
  QDateTime toUtc() const { return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(), Qt::UTC); }
  int microsOfMilli() const;  // 0..999

  Instant operator+(std::chrono::microseconds d) const { return Instant{micros + d.count()}; }
  Instant operator-(std::chrono::microseconds d) const { return Instant{micros - d.count()}; }
  std::chrono::microseconds operator-(Instant other) const { return std::chrono::microseconds(micros - other.micros); }
  auto operator<=>(const Instant &) const = default;
};

// The current time. Services take a Clock so that tests can run on virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;

  QDateTime nowLocal() const { return now().toLocal(); }
  QDateTime nowUtc() const { return now().toUtc(); }
  qint64 nowMSecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }

  // The process-wide wall clock.
  static Clock &system();
};

// A running timer. Destroying the handle cancels it, so an owner that dies never gets a late call.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
};

// Starts timers whose callbacks run on the thread that started them (the UI event loop in the app).
class TimerSource {
 public:
  virtual ~TimerSource() = default;

  // Calls callback once after delay.
  virtual std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  // Calls callback every interval until cancelled.
  virtual std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval, std::function<void()> callback) = 0;

  // The real timers of the Qt event loop.
  static TimerSource &system();
};

// Wall clock and Qt timers in one object: what production code passes where both are needed.
class SystemClock final : public Clock, public TimerSource {
 public:
  Instant now() const override;
  std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval, std::function<void()> callback) override;

  static SystemClock &instance();
};

// co_await sleepFor(timers, 50ms): resumes the coroutine from a timer of the given source. The timer
// lives in the awaiter, which lives in the suspended coroutine frame: destroying the frame cancels it.
class SleepAwaiter {
 public:
  SleepAwaiter(TimerSource &timers, std::chrono::milliseconds delay) : timers_(&timers), delay_(delay) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  void await_resume() noexcept { timer_.reset(); }

 private:
  TimerSource *timers_;
  std::chrono::milliseconds delay_;
  std::unique_ptr<Timer> timer_;
};

inline SleepAwaiter sleepFor(TimerSource &timers, std::chrono::milliseconds delay) {
  return SleepAwaiter(timers, delay);
}

}  // namespace ovra
