/*
 * Turns the "ads.placements" objects of the remote configuration into typed records, skipping
 * unusable entries first and sorting the remainder at the end.
 */
#include "app/growth/domain/ads/reward_ad_placement.h"

#include "app/core/config/remote_config.h"
#include "app/core/json.h"

#include <algorithm>

namespace ovra {

std::vector<RewardAdPlacement> readRewardAdPlacements(const RemoteConfig &config) {
  std::vector<RewardAdPlacement> placements;
  for (const auto &entry : config.getObjectList(QStringLiteral("ads.placements"))) {
    RewardAdPlacement placement;
    placement.id = Json::stringOrNull(Json::field(entry, "id")).value_or(QString()).trimmed();
    placement.rewardType = adRewardTypeFromText(Json::asString(Json::field(entry, "rewardType")));
    if (placement.id.isEmpty() || placement.rewardType == AdRewardType::unknown) continue;
    placement.provider = Json::stringOrNull(Json::field(entry, "provider")).value_or(QStringLiteral("unknown"));
    placement.enabled = Json::asBool(Json::field(entry, "enabled"), true);
    // With two placements already kept, an entry without a sort gets 3, so it defaults to its
    // place among the kept ones.
    placement.sort = Json::intOrNull(Json::field(entry, "sort")).value_or(qint64(placements.size()) + 1);
    placements.push_back(placement);
  }
  // Stable, so placements with equal sort values keep their configured order.
  std::stable_sort(placements.begin(), placements.end(),
                   [](const RewardAdPlacement &a, const RewardAdPlacement &b) { return a.sort < b.sort; });
  return placements;
}

}  // namespace ovra
