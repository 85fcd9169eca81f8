#pragma once

#include "app/core/container/providers.h"
#include "app/core/lifecycle/app_foreground_flag.h"
#include "app/core/lifecycle/app_lifecycle_source.h"

#include <memory>

namespace ovra {

// The app's one lifecycle input; the routed app attaches the main window to it.
extern const ValueProvider<std::shared_ptr<AppLifecycleSource>> appLifecycleSourceProvider;
extern const ValueProvider<std::shared_ptr<AppForegroundFlag>> appForegroundFlagProvider;

}  // namespace ovra
