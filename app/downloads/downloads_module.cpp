#include "app/downloads/downloads_module.h"

#include "app/downloads/domain/acceleration/acceleration_providers.h"
#include "app/downloads/domain/downloads_hooks.h"
#include "app/downloads/ui/download_settings_hooks.h"
#include "app/downloads/ui/transfer_route.h"

namespace ovra {

void installDownloads(FeatureHooks& hooks) {
  fillDownloadHooks(hooks);
  registerTransferPage(hooks);
  registerAccelerationHooks(hooks);
  registerDownloadSettingsHooks(hooks);
}

}  // namespace ovra
