/*
 * Pins the exact display texts built from a level and its perks, including growth past the next
 * threshold, a missing threshold and a level without perks.
 */
#include "app/growth/domain/core/growth_level_texts.h"

#include "app/core/format.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(GrowthLevelTextsTest, TitleRemainingAndPerks) {
  EXPECT_EQ(growthLevelTitle(GrowthLevel::fromJson({{"level", 3}})), QStringLiteral("Lv3"));
  // 1200 is already past 1000, so the difference of -200 is shown as 0.
  EXPECT_EQ(growthNextLevelLine(GrowthLevel::fromJson({{"growthValue", 1200}, {"nextLevelGrowth", 1000}})),
            QStringLiteral("距离下一等级还差 0 成长值"));
  EXPECT_EQ(growthNextLevelLine(GrowthLevel::fromJson({{"growthValue", 200}, {"nextLevelGrowth", 500}})),
            QStringLiteral("距离下一等级还差 300 成长值"));
  EXPECT_EQ(growthNextLevelLine(GrowthLevel{}), QStringLiteral("已达到当前最高等级"));
  GrowthLevelPerks perks;
  EXPECT_EQ(growthPerksLine(perks), QStringLiteral("当前等级暂无额外权益加成"));
  // One perk of each kind, to show the separator between them.
  perks.capacityBonusBytes = 1LL << 30;
  perks.taskBonus = 1;
  EXPECT_EQ(growthPerksLine(perks),
            QStringLiteral("等级权益：容量 +") + Format::bytes(1LL << 30) + QStringLiteral(" · 同时下载文件数 +1"));
}

}  // namespace
}  // namespace ovra
