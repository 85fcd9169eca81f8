// The app module's one exported entry point. The host calls it once on the UI thread with the app's side
// of the messenger, the command-line arguments and the widget that hosts the root view.

#include <QWidget>

#include "app/account/pages/account_hooks.h"
#include "app/account/rights/rights_hooks.h"
#include "app/account/views/sign_out_button.h"
#include "app/account/pages/account_screen_hooks.h"
#include "app/downloads/acceleration/acceleration_providers.h"
#include "app/downloads/downloads_hooks.h"
#include "app/downloads/ui/download_settings_hooks.h"
#include "app/downloads/ui/transfer_route.h"
#include "app/growth/ads/ad_providers.h"
#include "app/growth/invites/invite_hooks.h"
#include "app/growth/welfare/growth_hooks.h"
#include "app/messages/messages_hooks.h"
#include "app/player/page/player_providers.h"
#include "app/player/page/player_subtitle_providers.h"
#include "app/resources/clipboard/resource_screen_hooks.h"
#include "app/resources/import/resource_service_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/app_entry.h"
#include "embedding/app_entry.h"

namespace {

// Each feature fills its hooks in the shell's table here, from its own library, before the first container
// is built: its start-up steps, the values the shell follows, its views, its route pages and its
// user-scoped providers. Hooks left alone keep the shell's stand-ins.
void fillFeatureHooks(ovra::FeatureHooks& hooks) {
  ovra::installAccountHooks(hooks);
  ovra::installRightsHooks(hooks);
  ovra::installSignOutHooks(hooks);
  ovra::installAccountScreenHooks(hooks);
  ovra::registerPlayerFeature(hooks);
  ovra::installPlayerSubtitles();
  ovra::installResourceHooks(hooks);
  ovra::installResourceScreens(hooks);
  ovra::fillDownloadHooks(hooks);
  ovra::registerTransferPage(hooks);
  ovra::installMessageHooks(hooks);
  ovra::registerAccelerationHooks(hooks);
  ovra::registerDownloadSettingsHooks(hooks);
  ovra::installGrowthHooks(hooks);
  ovra::installAdHooks(hooks);
  ovra::installInviteHooks(hooks);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* ovra_app_main(const OvraAppContext* context) {
  if (!context || context->structSize < sizeof(OvraAppContext)) return nullptr;
  fillFeatureHooks(ovra::featureHooks());
  // The arguments are passed on by the host and not read by the app. The messenger reaches the services
  // through the container (the torrent engine's channels are on it).
  ovra::BootstrapEnvironment environment;
  environment.overrides.push_back(ovra::appMessengerProvider.overrideWith(context->messenger));
  return ovra::startApp(context->parent, ovra::BuildValues::compiled(), std::move(environment));
}
