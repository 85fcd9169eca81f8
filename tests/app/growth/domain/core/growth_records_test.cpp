/*
 * Checks how growth records are read from JSON that may be incomplete, use either camelCase or
 * snake_case keys, or hold values of the wrong type. Reading falls back to a default or to another
 * key instead of failing, so one bad field does not cost the rest of the record. The last test
 * goes below the records to the number helpers and then confirms that a level read from JSON gets
 * the same clamping.
 */
#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/core/growth_json.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using J = nlohmann::json;

// Level, cycle day and the like start at 1 while amounts start at 0. A missing next threshold
// stays absent, which is different from a threshold of 0.
TEST(GrowthRecordsTest, AnEmptyProfileTakesEveryDefault) {
  const GrowthProfile profile = GrowthProfile::fromJson(J::object());
  EXPECT_EQ(profile.level.level, 1);
  EXPECT_TRUE(profile.level.levelName.isEmpty());
  EXPECT_EQ(profile.level.growthValue, 0);
  EXPECT_FALSE(profile.level.nextLevelGrowth.has_value());
  EXPECT_EQ(profile.level.progressRatio, 0.0);
  EXPECT_EQ(profile.level.levelBenefits, GrowthLevelPerks{});
  EXPECT_FALSE(profile.checkIn.todayChecked);
  EXPECT_EQ(profile.checkIn.continuousDays, 0);
  EXPECT_EQ(profile.checkIn.cycleDay, 1);
  EXPECT_TRUE(profile.checkIn.rules.ladder.empty());
  EXPECT_EQ(profile.checkIn.rules.chestAmount, 0);
}

TEST(GrowthRecordsTest, KeyPairsLaddersAndMistypedValues) {
  EXPECT_EQ(GrowthLevel::fromJson({{"nextLevelGrowth", "350"}}).nextLevelGrowth, 350);
  // A null under the first key counts as missing, so the second spelling is tried.
  EXPECT_EQ(GrowthLevel::fromJson({{"nextLevelGrowth", nullptr}, {"next_level_growth", 300}}).nextLevelGrowth, 300);
  // Text that holds a number is converted and 30.0 becomes 30, while "x" is skipped, not stored as
  // 0, so the ladder shrinks from four entries to three.
  EXPECT_EQ(CheckInRules::fromJson({{"ladder", {10, "20", "x", 30.0}}}).ladder, (std::vector<int>{10, 20, 30}));
  // A number among the level's rule objects is dropped; the level still reads.
  EXPECT_EQ(GrowthLevel::fromJson({{"level", 4}, {"rules", J::array({7, {{"source", "S"}}})}}).level, 4);
  // "profile" and "checkIn" that are not objects read as empty ones.
  EXPECT_EQ(GrowthProfile::fromJson({{"profile", 3}, {"checkIn", "x"}}).checkIn.cycleDay, 1);
}

TEST(GrowthRecordsTest, TaskValueSetsCompareExactly) {
  // A value in the wrong case is treated as unknown and gives the default. Status is matched in
  // upper case but group and period in lower case.
  EXPECT_EQ(GrowthTask::fromJson({{"status", "completed"}}).status, GrowthTaskStatus::todo);
  EXPECT_EQ(GrowthTask::fromJson({{"status", "COMPLETED"}}).status, GrowthTaskStatus::completed);
  EXPECT_EQ(GrowthTask::fromJson({{"group", "WEEKLY"}}).group, GrowthTaskGroup::daily);
  EXPECT_EQ(GrowthTask::fromJson({{"group", "weekly"}}).group, GrowthTaskGroup::weekly);
  EXPECT_EQ(GrowthTask::fromJson({{"period", "once"}}).period, GrowthTaskPeriod::once);
  EXPECT_EQ(GrowthTask::fromJson(J::object()).target, 1);
}

TEST(GrowthRecordsTest, CrystalAmountsFallBackThroughTheirKeys) {
  EXPECT_EQ(GrowthTask::fromJson({{"reward", {{"crystal", 5}}}}).displayCrystal, 5);
  // An explicit display amount wins over the one nested in the reward, even under its snake_case
  // key.
  EXPECT_EQ(GrowthTask::fromJson({{"reward", {{"crystal", 5}}}, {"display_crystal", 9}}).displayCrystal, 9);
  EXPECT_EQ(TaskClaimResult::fromJson({{"crystal", 8}}).grantedCrystal, 8);
  // The fallback depends on whether the key is present, not on its value: a granted amount of 0 is
  // a real answer and must not be replaced by 8.
  EXPECT_EQ(TaskClaimResult::fromJson({{"grantedCrystal", 0}, {"crystal", 8}}).grantedCrystal, 0);
  EXPECT_EQ(TaskClaimResult::fromJson({{"granted_crystal", 6}, {"crystal", 8}}).grantedCrystal, 6);
  EXPECT_TRUE(TaskClaimResult::fromJson({{"already_claimed", "yes"}}).alreadyClaimed);
}

}  // namespace
}  // namespace ovra

namespace ovra {
namespace {

// Counts beyond int saturate instead of wrapping into the wrong sign; what is no number gives the fallback.
TEST(GrowthJsonTest, WholeNumbersStayWithinInt) {
  // The five billion cases lie outside the 32-bit range on either side, once as a number and once
  // as text, so both input forms are shown to clamp.
  const std::vector<std::pair<nlohmann::json, std::optional<int>>> cases = {
      {42, 42},
      {"17", 17},
      {int64_t(5'000'000'000), std::numeric_limits<int>::max()},
      {"-5000000000", std::numeric_limits<int>::min()},
      {"x", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto &[value, expected] : cases) {
    EXPECT_EQ(growthjson::intOrNone(value), expected) << value.dump();
    // The fallback of -3 appears in no case as a real value, so a result of -3 can only mean that
    // no number was read.
    EXPECT_EQ(growthjson::intOf(value, -3), expected.value_or(-3)) << value.dump();
  }
  EXPECT_EQ(GrowthLevel::fromJson({{"level", "9999999999"}}).level, std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace ovra
