#pragma once
// The ads feature in the service container: its services, the user's ad values, the rewarded-ad
// placements and providers, and what the display-ad slots read.

#include "app/core/container/providers.h"
#include "app/growth/domain/ads/advertisement_gromore.h"
#include "app/growth/domain/ads/advertisement_service.h"
#include "app/growth/domain/ads/display_ad_records.h"
#include "app/growth/domain/ads/reward_ad_placement.h"
#include "app/growth/domain/ads/reward_ad_provider.h"

#include <memory>
#include <vector>

namespace ovra {

extern const ValueProvider<std::shared_ptr<AdvertisementRepository>> advertisementRepositoryProvider;
// Not user-scoped: the service and its reward ledger live as long as the container.
extern const ValueProvider<std::shared_ptr<AdvertisementService>> advertisementServiceProvider;

// The signed-in user's values; a failure is the value's error.
extern const FutureProvider<AdRewardHistory> adRewardHistoryProvider;
extern const FutureProvider<std::vector<AdRewardGrant>> adRewardGrantsProvider;
extern const FutureProvider<std::vector<AdEvent>> adEventsProvider;

// Rebuilt whenever the remote configuration changes.
extern const ValueProvider<std::vector<RewardAdPlacement>> rewardAdPlacementsProvider;
extern const ValueProvider<std::shared_ptr<AdvertisementGromore>> advertisementGromoreProvider;
extern const ValueProvider<std::shared_ptr<RewardAdProviderRegistry>> rewardAdProviderRegistryProvider;

// Display ads: whether banners show at all (configuration and the user's tier), the banner units, the
// slot timings and the app-wide gate.
extern const ValueProvider<bool> displayAdsEnabledProvider;
extern const ValueProvider<std::vector<DisplayAdUnit>> displayAdUnitsProvider;
extern const ValueProvider<DisplayAdTimings> displayAdTimingsProvider;
extern const ValueProvider<std::shared_ptr<DisplayAdGate>> displayAdGateProvider;

}  // namespace ovra
