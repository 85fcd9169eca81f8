// How the app module starts: every feature fills its hooks, then the shell boots with the host's messenger.

#include "app/app_boot.h"

#include <QWidget>

#include "app/account/account_module.h"
#include "app/account/domain/account_ports.h"
#include "app/account/domain/rights/rights_hooks.h"
#include "app/core/container/service_container.h"
#include "app/downloads/domain/acceleration/speed_stone_port.h"
#include "app/downloads/downloads_module.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/domain/crystals/speed_stone_api.h"
#include "app/growth/domain/crystals/speed_stone_error_message.h"
#include "app/growth/growth_module.h"
#include "app/messages/messages_module.h"
#include "app/player/player_module.h"
#include "app/resources/domain/import/resource_service_providers.h"
#include "app/resources/resources_module.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/app_entry.h"
#include "app/subtitles/subtitles_module.h"
#include "app/subtitles_ai/subtitles_ai_module.h"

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
  installAccount(hooks);
  installPlayer(hooks);
  installSubtitles(hooks);
  installSubtitlesAi(hooks);
  installResources(hooks);
  installDownloads(hooks);
  installMessages(hooks);
  fillSpeedStonePort();
  installGrowth(hooks);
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
