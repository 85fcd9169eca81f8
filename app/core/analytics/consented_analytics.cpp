/*
 * Fills both hook slots before the first event, and sends its two events through the tracker's
 * normal checks, so a closed consent gate drops them.
 */
#include "app/core/analytics/consented_analytics.h"

#include "app/core/analytics/analytics_tracker.h"

namespace ovra {

void startConsentedAnalytics(AnalyticsTracker &tracker, AnalyticsTrackHook trackHook, CurrentRouteHook routeHook) {
  AnalyticsHooks::installTrackHook(std::move(trackHook));
  AnalyticsHooks::installRouteHook(std::move(routeHook));
  tracker.startUploadTimer();
  tracker.track(QStringLiteral("app_start"));
  tracker.track(QStringLiteral("app_open"));
}

}  // namespace ovra
