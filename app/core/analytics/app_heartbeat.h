#pragma once

#include "app/core/clock.h"

#include <functional>
#include <memory>

namespace ovra {

class AnalyticsTracker;

// The home shell's analytics: the view of the current tab when the shell starts, then one
// "app_heartbeat" every 60 s for as long as the shell's state keeps this object. The tracker is looked
// up on every tick; before consent it simply discards the events.
class AppHeartbeat {
 public:
  static constexpr std::chrono::seconds kPeriod{60};
  using TrackerLookup = std::function<AnalyticsTracker *()>;

  AppHeartbeat(TrackerLookup tracker, TimerSource &timers);
  ~AppHeartbeat();

  void start(int currentTabIndex);
  bool isRunning() const { return bool(timer_); }

  // "page_view" with the tab's name for indexes 0 to 5; anything else does nothing.
  static void trackTabView(AnalyticsTracker *tracker, int tabIndex);
  static void heartbeat(AnalyticsTracker *tracker);

 private:
  TrackerLookup tracker_;
  TimerSource &timers_;
  std::unique_ptr<Timer> timer_;
};

}  // namespace ovra
