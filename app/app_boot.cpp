// How the app module starts: every feature fills its hooks, then the shell boots with the host's messenger.

#include "app/app_boot.h"

#include <QWidget>

#include "app/account/pages/account_hooks.h"
#include "app/account/rights/rights_hooks.h"
#include "app/account/views/sign_out_button.h"
#include "app/account/pages/account_screen_hooks.h"
#include "app/downloads/domain/acceleration/speed_stone_port.h"
#include "app/downloads/downloads_module.h"
#include "app/growth/ads/ad_providers.h"
#include "app/growth/crystals/speed_stone_api.h"
#include "app/growth/crystals/speed_stone_error_message.h"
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

namespace ovra {

namespace {

// Downloads' acceleration reaches growth's crystal service through this port.
class GrowthSpeedStonePort final : public SpeedStonePort {
 public:
  explicit GrowthSpeedStonePort(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}
  QCoro::Task<DailyAccelerationClaim> claimDailyAccelerationCards() override {
    SpeedStoneApi api(*client_);
    const DailyCardClaim claim = co_await api.claimDailyAccelerationCards();
    co_return DailyAccelerationClaim{claim.cards, claim.granted};
  }
  QString errorMessage(const AppErrorPtr& error) const override { return speedStoneErrorMessage(error); }

 private:
  std::shared_ptr<ApiClient> client_;
};

void fillSpeedStonePort() {
  setSpeedStonePortFactory([](std::shared_ptr<ApiClient> client) -> std::shared_ptr<SpeedStonePort> {
    return std::make_shared<GrowthSpeedStonePort>(std::move(client));
  });
}

}  // namespace

void fillFeatureHooks(FeatureHooks& hooks) {
  installAccountHooks(hooks);
  installRightsHooks(hooks);
  installSignOutHooks(hooks);
  installAccountScreenHooks(hooks);
  registerPlayerFeature(hooks);
  installPlayerSubtitles();
  installResourceHooks(hooks);
  installResourceScreens(hooks);
  installDownloads(hooks);
  installMessageHooks(hooks);
  fillSpeedStonePort();
  installGrowthHooks(hooks);
  installAdHooks(hooks);
  installInviteHooks(hooks);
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
