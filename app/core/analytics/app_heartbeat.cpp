/*
 * Sends a page view when started and a fixed heartbeat event on every timer tick. An empty lookup
 * or a null tracker means that no event is sent, while the timer keeps running.
 */
#include "app/core/analytics/app_heartbeat.h"

#include "app/core/analytics/analytics_tracker.h"

#include <array>

namespace ovra {

AppHeartbeat::AppHeartbeat(TrackerLookup tracker, TimerSource &timers)
    : tracker_(std::move(tracker)), timers_(timers) {}

AppHeartbeat::~AppHeartbeat() = default;

void AppHeartbeat::start(int currentTabIndex) {
  trackTabView(tracker_ ? tracker_() : nullptr, currentTabIndex);
  // A repeated start still tracks the given tab but keeps the existing timer, so heartbeats are
  // not doubled.
  if (timer_) return;
  timer_ = timers_.periodic(kPeriod, [this] { heartbeat(tracker_ ? tracker_() : nullptr); });
}

void AppHeartbeat::trackTabView(AnalyticsTracker *tracker, int tabIndex) {
  // The position is the tab index, so index 2 reports "transfer"; the order here must match the
  // order of the shell's tabs.
  static const std::array<const char *, 6> kTabs = {"home", "cloud", "transfer", "mine", "welfare", "announcements"};
  if (!tracker || tabIndex < 0 || tabIndex >= int(kTabs.size())) return;
  EventPropertyMap properties = EventPropertyMap::object();
  properties["tab"] = kTabs[std::size_t(tabIndex)];
  tracker->track(QStringLiteral("page_view"), properties);
}

void AppHeartbeat::heartbeat(AnalyticsTracker *tracker) {
  if (!tracker) return;
  EventPropertyMap properties = EventPropertyMap::object();
  properties["seconds"] = 60;  // the period, not a measured duration
  tracker->track(QStringLiteral("app_heartbeat"), properties);
}

}  // namespace ovra
