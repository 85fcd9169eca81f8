// How the app module starts: every feature fills its hooks, then the shell boots with the host's messenger.

#include "app/app_boot.h"

#include <QWidget>

#include "app/account/pages/account_hooks.h"
#include "app/account/rights/rights_hooks.h"
#include "app/account/views/sign_out_button.h"
#include "app/account/pages/account_screen_hooks.h"
#include "app/downloads/acceleration/acceleration_providers.h"
#include "app/downloads/downloads_hooks.h"
#include "app/downloads/ui/download_settings_hooks.h"
#include "app/downloads/ui/transfer_route.h"
#include "app/growth/growth_module.h"
#include "app/messages/messages_hooks.h"
#include "app/player/page/player_providers.h"
#include "app/player/page/player_subtitle_providers.h"
#include "app/resources/resources_module.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/app_entry.h"

namespace ovra {

void fillFeatureHooks(FeatureHooks& hooks) {
  installAccountHooks(hooks);
  installRightsHooks(hooks);
  installSignOutHooks(hooks);
  installAccountScreenHooks(hooks);
  registerPlayerFeature(hooks);
  installPlayerSubtitles();
  installResources(hooks);
  fillDownloadHooks(hooks);
  registerTransferPage(hooks);
  installMessageHooks(hooks);
  registerAccelerationHooks(hooks);
  registerDownloadSettingsHooks(hooks);
  installGrowth(hooks);
}

QWidget* bootApp(const OvraAppContext& context, const BuildValues& values) {
  fillFeatureHooks(featureHooks());
  // The arguments are passed on by the host and not read by the app. The messenger reaches the services
  // through the container (the torrent engine's channels are on it).
  BootstrapEnvironment environment;
  environment.overrides.push_back(appMessengerProvider.overrideWith(context.messenger));
  return startApp(context.parent, values, std::move(environment));
}

}  // namespace ovra
