/*
 * Creates the lifecycle source and, on top of it, the foreground flag.
 */
#include "app/core/lifecycle/lifecycle_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<AppLifecycleSource>> appLifecycleSourceProvider{
    "appLifecycleSourceProvider", [](ProviderRef &) { return std::make_shared<AppLifecycleSource>(); }};

const ValueProvider<std::shared_ptr<AppForegroundFlag>> appForegroundFlagProvider{
    "appForegroundFlagProvider", [](ProviderRef &ref) {
      auto source = ref.watch(appLifecycleSourceProvider);
      // The flag holds the source it follows.
      auto *flag = new AppForegroundFlag(*source);
      // The deleter's copy of source keeps it alive until the flag, built from a plain reference,
      // has been deleted.
      return std::shared_ptr<AppForegroundFlag>(flag, [source](AppForegroundFlag *f) { delete f; });
    }};

}  // namespace ovra
