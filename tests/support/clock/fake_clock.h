#pragma once

#include "app/core/clock.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ovra::testing {

// Virtual time for tests: now() only moves when the test advances it, and advancing fires every timer
// that falls due, in order of due time (timers due at the same moment fire in the order they were
// started). A callback may start or cancel timers; timers it starts fire in the same advance if due.
class FakeClock final : public Clock, public TimerSource {
 public:
  explicit FakeClock(Instant start = Instant::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(12, 0),
                                                                     Qt::LocalTime)));
  ~FakeClock() override;

  Instant now() const override { return now_; }
  std::unique_ptr<Timer> singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  std::unique_ptr<Timer> periodic(std::chrono::milliseconds interval, std::function<void()> callback) override;

  // Moves time forward by d, firing due timers at their own due times on the way.
  void advance(std::chrono::microseconds d);
  // Fires the timers due now (zero-delay timers included) without moving time.
  void runDue() { advance(std::chrono::microseconds(0)); }
  // Jumps the wall clock without firing anything (a changed system time).
  void setNow(Instant t) { now_ = t; }
  void setNow(const QDateTime &t) { now_ = Instant::fromDateTime(t); }

  // Timers started and not yet finished or cancelled.
  int pendingTimers() const { return int(queue_.size()); }
  // The due time of the next timer, if any.
  std::optional<Instant> nextDue() const;

 private:
  struct Entry;
  class FakeTimer;
  friend class FakeTimer;
  using Key = std::pair<Instant, quint64>;

  std::unique_ptr<Timer> start(std::chrono::milliseconds delay, bool repeat, std::function<void()> callback);

  Instant now_;
  quint64 nextSeq_ = 0;
  std::map<Key, std::shared_ptr<Entry>> queue_;
  std::shared_ptr<bool> alive_;
};

}  // namespace ovra::testing
