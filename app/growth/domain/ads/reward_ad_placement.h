#pragma once
// The rewarded-ad placements the remote configuration offers ("ads.placements").

#include "app/growth/domain/ads/ad_records.h"

#include <QString>

#include <vector>

namespace ovra {

class RemoteConfig;

struct RewardAdPlacement {
  QString id;
  AdRewardType rewardType = AdRewardType::unknown;
  QString provider = QStringLiteral("unknown");
  bool enabled = true;
  qint64 sort = 0;

  bool operator==(const RewardAdPlacement &) const = default;
};

// Entries with an empty id or an unknown reward type dropped (without counting for the default sort of
// the next), the rest ordered by sort.
std::vector<RewardAdPlacement> readRewardAdPlacements(const RemoteConfig &config);

}  // namespace ovra
