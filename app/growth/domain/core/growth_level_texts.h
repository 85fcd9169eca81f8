#pragma once
// The texts of a growth level as the growth centre and the welfare header show them.

#include "app/growth/domain/core/growth_records.h"

namespace ovra {

// The level name, or "Lv" and the number when the name is empty.
QString growthLevelTitle(const GrowthLevel &level);
// "已达到当前最高等级", or "距离下一等级还差 N 成长值" (N never below 0).
QString growthNextLevelLine(const GrowthLevel &level);
// "等级权益：…" with the capacity and concurrency perks, or "当前等级暂无额外权益加成".
QString growthPerksLine(const GrowthLevelPerks &perks);

}  // namespace ovra
