// How the app module starts: every feature fills its hooks, then the shell boots with the host's messenger.

#include "app/app_boot.h"

#include <QWidget>

#include "app/account/account_module.h"
#include "app/account/domain/account_ports.h"
#include "app/downloads/acceleration/acceleration_providers.h"
#include "app/downloads/downloads_hooks.h"
#include "app/downloads/ui/download_settings_hooks.h"
#include "app/downloads/ui/transfer_route.h"
#include "app/growth/ads/ad_providers.h"
#include "app/growth/core/growth_providers.h"
#include "app/growth/invites/invite_hooks.h"
#include "app/growth/welfare/growth_hooks.h"
#include "app/messages/messages_module.h"
#include "app/player/player_module.h"
#include "app/subtitles_ai/subtitles_ai_module.h"
#include "app/resources/clipboard/resource_screen_hooks.h"
#include "app/resources/import/resource_service_providers.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/container/service_container.h"
#include "app/shell/entry/app_entry.h"
#include "app/subtitles/subtitles_module.h"

namespace ovra {

namespace app_boot_detail {

// The account's ports that growth and resources fill; here until their own install entries do it.
void fillAccountLevelPort()
{
  accountPorts().watchLevel = [](ServiceContainer &container,
                                 std::function<void(const std::optional<AccountLevel> &)> callback) {
    const auto levelOf = [](const AsyncValue<GrowthProfile> &profile) -> std::optional<AccountLevel> {
      if (!profile.hasValue())
        return std::nullopt;
      const GrowthLevel &level = profile.value().level;
      return AccountLevel{level.level, level.levelName};
    };
    ProviderSubscription subscription = container.listen(
        growthProfileProvider, [callback, levelOf](const AsyncValue<GrowthProfile> &profile) { callback(levelOf(profile)); });
    try {
      callback(levelOf(container.read(growthProfileProvider)));
    } catch (...) {
      // A profile that failed to load has no level yet; its next change calls back.
    }
    return WatchHandle::holding(std::move(subscription));
  };
}

void fillCapacitySummaryPort()
{
  accountPorts().capacitySummary = &capacitySummaryProvider;
}

}  // namespace app_boot_detail

void fillFeatureHooks(FeatureHooks& hooks) {
  installAccount(hooks);
  installPlayer(hooks);
  installSubtitles(hooks);
  installSubtitlesAi(hooks);
  installResourceHooks(hooks);
  installResourceScreens(hooks);
  fillDownloadHooks(hooks);
  registerTransferPage(hooks);
  installMessages(hooks);
  registerAccelerationHooks(hooks);
  registerDownloadSettingsHooks(hooks);
  installGrowthHooks(hooks);
  installAdHooks(hooks);
  installInviteHooks(hooks);
  app_boot_detail::fillAccountLevelPort();
  app_boot_detail::fillCapacitySummaryPort();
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
