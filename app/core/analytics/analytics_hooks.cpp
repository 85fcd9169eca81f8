/*
 * Keeps both hooks in one function-local static, built on first use. Installing moves the new hook
 * over the old one, and the getters return references to the slots themselves, so a later install
 * or clear shows through a reference already held.
 */
#include "app/core/analytics/analytics_hooks.h"

namespace ovra {

namespace analytics_detail {

// Default-built hooks are empty and test false, which is how callers recognise a slot nobody
// filled.
struct HookSlots {
  AnalyticsTrackHook track;
  CurrentRouteHook route;
};

// Only the UI thread reads or fills the slots.
HookSlots &hookSlots() {
  static HookSlots table;
  return table;
}

}  // namespace analytics_detail

void AnalyticsHooks::installTrackHook(AnalyticsTrackHook hook) {
  analytics_detail::hookSlots().track = std::move(hook);
}

void AnalyticsHooks::installRouteHook(CurrentRouteHook hook) { analytics_detail::hookSlots().route = std::move(hook); }

const AnalyticsTrackHook &AnalyticsHooks::trackHook() { return analytics_detail::hookSlots().track; }

const CurrentRouteHook &AnalyticsHooks::routeHook() { return analytics_detail::hookSlots().route; }

void AnalyticsHooks::clearForTesting() { analytics_detail::hookSlots() = {}; }

}  // namespace ovra
