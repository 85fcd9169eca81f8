#pragma once

#include "app/core/analytics/analytics_hooks.h"

namespace ovra {

class AnalyticsTracker;

// The analytics share of the consented-services start, called right after the container's one-shot
// "consented services started" flag was set (the tracker's gate reads that flag): installs the error
// reporter's track hook and then its route hook, starts the upload timer, and tracks "app_start" then
// "app_open". The one-shot flag is what keeps a second start from doing any of this again.
void startConsentedAnalytics(AnalyticsTracker &tracker, AnalyticsTrackHook trackHook, CurrentRouteHook routeHook);

}  // namespace ovra
