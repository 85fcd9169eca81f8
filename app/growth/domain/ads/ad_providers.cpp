/*
 * Wires the advertisement code together as providers: the repository is built from client,
 * database and session, the service from the repository, and the history, grants and events are
 * then read through the service. A second group derives placements, ad units, timings and the
 * banner switch from the remote config. Failures of the service arrive as Result values and are
 * raised as errors on the way out of the asynchronous builders.
 */
#include "app/growth/domain/ads/ad_providers.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/core/config/config_service.h"
#include "app/core/net/session_store.h"
#include "app/data/app_database.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<AdvertisementRepository>> advertisementRepositoryProvider{
    "advertisementRepositoryProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      auto database = ref.watch(appDatabaseProvider);
      auto session = ref.watch(sessionStoreProvider);
      // Asks the session at each call instead of storing an id now, so the repository follows a
      // change of user.
      AdUserIdReader userId = [session] { return session->currentUserId(); };
      auto *repository = new AdvertisementRepository(database->adEventsDao(), database->adRewardGrantsDao(),
                                                     AdApi(*client), std::move(userId));
      // AdApi keeps only a reference to the client, so the deleter holds client and database until
      // the repository has been deleted. A plain make_shared would lose that tie.
      return std::shared_ptr<AdvertisementRepository>(repository,
                                                      [client, database](AdvertisementRepository *r) { delete r; });
    }};

const ValueProvider<std::shared_ptr<AdvertisementService>> advertisementServiceProvider{
    "advertisementServiceProvider", [](ProviderRef &ref) {
      auto config = ref.watch(configServiceProvider);
      AdvertisementService::Sources sources;
      sources.repository = ref.watch(advertisementRepositoryProvider);
      // A function rather than a copy, so the service gets the config that is current when it
      // asks.
      sources.config = [config] { return config->current(); };
      sources.session = ref.watch(sessionStoreProvider);
      sources.clientVersion = ref.watch(appEnvironmentProvider).clientVersion;
      sources.clock = ref.watch(appClockProvider);
      return std::make_shared<AdvertisementService>(std::move(sources));
    }};

namespace {

// Each build holds the service across its wait, so a container that goes meanwhile frees nothing used.
template <class T>
QCoro::Task<T> valueOrRaise(QCoro::Task<Result<T>> task) {
  const Result<T> result = co_await std::move(task);
  // raise() has to leave by an exception, because the next line reads the value without another
  // check.
  if (result.isFailure()) result.error()->raise();
  co_return T(result.value());
}

// The reference object is taken by value, so the coroutine has its own copy after the caller has
// returned.
QCoro::Task<AdRewardHistory> buildAdRewardHistory(ProviderRef ref) {
  const std::shared_ptr<AdvertisementService> service = ref.read(advertisementServiceProvider);
  co_return co_await valueOrRaise(service->rewardHistory());
}

QCoro::Task<std::vector<AdRewardGrant>> buildAdRewardGrants(ProviderRef ref) {
  const std::shared_ptr<AdvertisementService> service = ref.read(advertisementServiceProvider);
  co_return co_await valueOrRaise(service->rewardGrants());
}

QCoro::Task<std::vector<AdEvent>> buildAdEvents(ProviderRef ref) {
  const std::shared_ptr<AdvertisementService> service = ref.read(advertisementServiceProvider);
  co_return co_await valueOrRaise(service->adEvents());
}

}  // namespace

const FutureProvider<AdRewardHistory> adRewardHistoryProvider{"adRewardHistoryProvider", buildAdRewardHistory};
const FutureProvider<std::vector<AdRewardGrant>> adRewardGrantsProvider{"adRewardGrantsProvider", buildAdRewardGrants};
const FutureProvider<std::vector<AdEvent>> adEventsProvider{"adEventsProvider", buildAdEvents};

const ValueProvider<std::vector<RewardAdPlacement>> rewardAdPlacementsProvider{
    "rewardAdPlacementsProvider",
    [](ProviderRef &ref) { return readRewardAdPlacements(ref.watch(remoteConfigProvider)); }};

const ValueProvider<std::shared_ptr<AdvertisementGromore>> advertisementGromoreProvider{
    "advertisementGromoreProvider", [](ProviderRef &ref) {
      BinaryMessenger *messenger = nullptr;
      try {
        messenger = ref.watch(appMessengerProvider);
      } catch (...) {
        // Without a host (tests, the gallery) the provider simply has no channel.
      }
      // The messenger is still null here if watching it threw, and the object is built all the
      // same.
      return std::make_shared<AdvertisementGromore>(messenger);
    }};

const ValueProvider<std::shared_ptr<RewardAdProviderRegistry>> rewardAdProviderRegistryProvider{
    "rewardAdProviderRegistryProvider", [](ProviderRef &ref) {
      // Uses the shared channel object from the provider above instead of making a second one.
      return std::make_shared<RewardAdProviderRegistry>(ref.watch(advertisementGromoreProvider));
    }};

// Decides in three steps. With "ads.enabled" off nobody sees a banner; with
// "ads.display.memberFree" off everybody does, vip members included; otherwise the membership tier
// decides. Both switches count as on when the config does not set them.
const ValueProvider<bool> displayAdsEnabledProvider{
    "displayAdsEnabledProvider", [](ProviderRef &ref) {
      const RemoteConfig config = ref.watch(remoteConfigProvider);
      try {
        if (!config.getBool(QStringLiteral("ads.enabled"), true)) return false;
        // Returns before the entitlements are watched, as the tier makes no difference in this
        // case.
        if (!config.getBool(QStringLiteral("ads.display.memberFree"), true)) return true;
      } catch (...) {
        return false;  // an unreadable switch shows no banner
      }
      const AsyncValue<Entitlements> entitlements = ref.watch(entitlementsProvider);
      const Entitlements *value = entitlements.valueOrNull();
      // While the entitlements have no value, the answer is false, so a vip member sees no banner
      // before the tier is known.
      return value && value->tier != MembershipTier::vip;
    }};

const ValueProvider<std::vector<DisplayAdUnit>> displayAdUnitsProvider{
    "displayAdUnitsProvider", [](ProviderRef &ref) { return readDisplayAdUnits(ref.watch(remoteConfigProvider)); }};

const ValueProvider<DisplayAdTimings> displayAdTimingsProvider{
    "displayAdTimingsProvider", [](ProviderRef &ref) { return DisplayAdTimings::of(ref.watch(remoteConfigProvider)); }};

// Built without reading any other provider, so unlike the units and timings above it takes nothing
// from the remote config.
const ValueProvider<std::shared_ptr<DisplayAdGate>> displayAdGateProvider{
    "displayAdGateProvider", [](ProviderRef &) { return std::make_shared<DisplayAdGate>(); }};

}  // namespace ovra
