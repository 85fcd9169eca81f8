// How the app module starts: every feature fills its hooks, then the shell boots with the host's messenger.

#include "app/app_boot.h"

#include <QWidget>

#include "app/account/account_module.h"
#include "app/downloads/downloads_module.h"
#include "app/growth/growth_module.h"
#include "app/messages/messages_module.h"
#include "app/player/player_module.h"
#include "app/resources/resources_module.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/app_entry.h"
#include "app/subtitles/subtitles_module.h"
#include "app/subtitles_ai/subtitles_ai_module.h"

namespace ovra {

void fillFeatureHooks(FeatureHooks &hooks) {
  installAccount(hooks);
  installPlayer(hooks);
  installSubtitles(hooks);
  installSubtitlesAi(hooks);
  installResources(hooks);
  installDownloads(hooks);
  installMessages(hooks);
  installGrowth(hooks);
}

QWidget *bootApp(const OvraAppContext &context, const BuildValues &values) {
  fillFeatureHooks(featureHooks());
  // The arguments are passed on by the host and not read by the app. The messenger reaches the services
  // through the container (the torrent engine's channels are on it).
  BootstrapEnvironment environment;
  environment.overrides.push_back(appMessengerProvider.overrideWith(context.messenger));
  return startApp(context.parent, values, std::move(environment));
}

}  // namespace ovra
