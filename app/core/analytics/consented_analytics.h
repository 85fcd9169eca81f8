#pragma once

#include "app/core/analytics/analytics_hooks.h"

namespace ovra {

class AnalyticsTracker;

// The container's "consented services started" flag: false when the container is made, set once by
// the consented-services start, never set back. It is the tracker's only consent signal.
class ConsentedServicesFlag {
 public:
  bool isSet() const { return set_; }
  // true the first time (the flag is now set), false on every later call.
  bool runOnce() {
    if (set_) return false;
    set_ = true;
    return true;
  }

 private:
  bool set_ = false;
};

// The analytics share of the consented-services start: opens the tracker's gate, installs the error
// reporter's track and route hooks, starts the upload timer and tracks "app_start" then "app_open".
// Gives false, doing nothing, when the services were already started for this container; the caller
// then stops too.
bool startConsentedAnalytics(ConsentedServicesFlag &flag, AnalyticsTracker &tracker, AnalyticsTrackHook trackHook,
                             CurrentRouteHook routeHook);

}  // namespace ovra
