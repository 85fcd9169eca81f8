#pragma once

#include "app/core/analytics/event_properties.h"

#include <QString>

#include <functional>
#include <optional>

namespace ovra {

// Tracks an error event on behalf of the error reporter, which has no container of its own.
using AnalyticsTrackHook = std::function<void(const QString &name, const EventPropertyMap &properties)>;
// The text of the current route location, or nothing when the router cannot say.
using CurrentRouteHook = std::function<std::optional<QString>()>;

// The two process-wide slots through which the error reporter reaches analytics and the router. Both
// stay empty until the user has consented, so nothing error-related is tracked before that.
class AnalyticsHooks {
 public:
  static void installTrackHook(AnalyticsTrackHook hook);
  static void installRouteHook(CurrentRouteHook hook);
  static const AnalyticsTrackHook &trackHook();
  static const CurrentRouteHook &routeHook();

  // Tests start every case with empty slots; the app never clears them.
  static void clearForTesting();
};

}  // namespace ovra
