/*
 * Reads the service's JSON answers into the growth records, field by field. Larger records take
 * out their nested objects with objectAt and pass them to the nested type's own parser, so a
 * missing object yields a record of defaults. Where two keys are given, the camelCase one is named
 * first and the snake_case one is the alternative. Most small counts go through the saturating int
 * readers, while byte sizes and growth values stay 64-bit.
 */
#include "app/growth/domain/core/growth_records.h"

#include "app/core/json.h"
#include "app/growth/domain/core/growth_json.h"

namespace ovra {

namespace {

using J = nlohmann::json;

using growthjson::intOf;
using growthjson::intOrNone;

// Only a JSON object counts; anything else reads as an empty object, so every field takes its default.
J objectAt(const J &json, std::string_view key, std::string_view snakeKey = {}) {
  return Json::asMapOrEmpty(Json::field(json, key, snakeKey));
}

}  // namespace

GrowthLevelPerks GrowthLevelPerks::fromJson(const J &json) {
  GrowthLevelPerks perks;
  // Kept at 64 bits: 2 GiB is 2147483648 bytes, one more than an int can hold.
  perks.capacityBonusBytes = Json::asInt(Json::field(json, "capacityBonusBytes", "capacity_bonus_bytes"));
  perks.taskBonus = intOf(Json::field(json, "taskBonus", "task_bonus"));
  perks.crystalBonusPct = intOf(Json::field(json, "crystalBonusPct", "crystal_bonus_pct"));
  // Stays none when absent, so "no figure sent" differs from a bonus of 0.
  perks.nextLevelCrystalBonusPct =
      intOrNone(Json::field(json, "nextLevelCrystalBonusPct", "next_level_crystal_bonus_pct"));
  return perks;
}

GrowthValueRule GrowthValueRule::fromJson(const J &json) {
  return GrowthValueRule{Json::asString(Json::field(json, "source")), Json::asString(Json::field(json, "label")),
                         intOf(Json::field(json, "amount"))};
}

GrowthLevel GrowthLevel::fromJson(const J &json) {
  GrowthLevel level;
  level.level = intOf(Json::field(json, "level"), 1);
  level.levelName = Json::asString(Json::field(json, "levelName", "level_name"));
  level.growthValue = Json::asInt(Json::field(json, "growthValue", "growth_value"));
  // Must stay none rather than 0 when absent, because growthNextLevelLine takes none to mean the
  // highest level.
  level.nextLevelGrowth = Json::intOrNull(Json::field(json, "nextLevelGrowth", "next_level_growth"));
  level.progressRatio = Json::asDouble(Json::field(json, "progressRatio", "progress_ratio"));
  level.levelBenefits = GrowthLevelPerks::fromJson(objectAt(json, "levelBenefits", "level_benefits"));
  // "rules" is read for its shape only: its object entries are value rules, the rest dropped.
  for (const J &rule : Json::mapList(Json::field(json, "rules"))) (void)GrowthValueRule::fromJson(rule);
  return level;
}

CheckInRules CheckInRules::fromJson(const J &json) {
  CheckInRules rules;
  for (const qint64 n : Json::intList(Json::field(json, "ladder"))) rules.ladder.push_back(int(n));
  rules.chestAmount = intOf(Json::field(json, "chestAmount", "chest_amount"));
  return rules;
}

CheckInStatus CheckInStatus::fromJson(const J &json) {
  CheckInStatus status;
  status.todayChecked = Json::asBool(Json::field(json, "todayChecked", "today_checked"));
  status.continuousDays = intOf(Json::field(json, "continuousDays", "continuous_days"));
  // A missing day reads as the first of the cycle, matching the default in the struct.
  status.cycleDay = intOf(Json::field(json, "cycleDay", "cycle_day"), 1);
  status.rules = CheckInRules::fromJson(objectAt(json, "rules"));
  return status;
}

GrowthProfile GrowthProfile::fromJson(const J &json) {
  // The level is read from the key "profile", not "level". Either part may be missing without
  // affecting the other.
  return GrowthProfile{GrowthLevel::fromJson(objectAt(json, "profile")),
                       CheckInStatus::fromJson(objectAt(json, "checkIn"))};
}

GrowthTaskStatus growthTaskStatusFromWire(const J &value) {
  const auto text = Json::stringOrNull(value);
  if (text == QStringLiteral("PROCESSING")) return GrowthTaskStatus::processing;
  if (text == QStringLiteral("COMPLETED")) return GrowthTaskStatus::completed;
  return GrowthTaskStatus::todo;
}

GrowthTaskPeriod growthTaskPeriodFromWire(const J &value) {
  return Json::stringOrNull(value) == QStringLiteral("once") ? GrowthTaskPeriod::once : GrowthTaskPeriod::daily;
}

// There is no branch for "daily" because the fallback already gives it; a group name not listed
// here lands there too.
GrowthTaskGroup growthTaskGroupFromWire(const J &value) {
  const auto text = Json::stringOrNull(value);
  if (text == QStringLiteral("newbie")) return GrowthTaskGroup::newbie;
  if (text == QStringLiteral("weekly")) return GrowthTaskGroup::weekly;
  if (text == QStringLiteral("periodic")) return GrowthTaskGroup::periodic;
  return GrowthTaskGroup::daily;
}

GrowthTaskReward GrowthTaskReward::fromJson(const J &json) {
  GrowthTaskReward reward;
  reward.growth = intOf(Json::field(json, "growth"));
  reward.capacityBytes = Json::asInt(Json::field(json, "capacityBytes", "capacity_bytes"));
  reward.capacityDays = intOf(Json::field(json, "capacityDays", "capacity_days"));
  reward.vipDays = intOf(Json::field(json, "vipDays", "vip_days"));
  return reward;
}

GrowthTask GrowthTask::fromJson(const J &json) {
  GrowthTask task;
  task.code = Json::asString(Json::field(json, "code"));
  task.type = Json::asString(Json::field(json, "type"));
  task.title = Json::asString(Json::field(json, "title"));
  task.period = growthTaskPeriodFromWire(Json::field(json, "period"));
  task.group = growthTaskGroupFromWire(Json::field(json, "group"));
  // A missing target becomes 1, but a sent 0 stays 0, so code that divides by the target cannot
  // rely on it being positive.
  task.target = intOf(Json::field(json, "target"), 1);
  task.progress = intOf(Json::field(json, "progress"));
  task.status = growthTaskStatusFromWire(Json::field(json, "status"));
  // Kept as JSON besides being parsed, because the crystal amount below is read from it and
  // GrowthTaskReward has no field for that.
  const J reward = objectAt(json, "reward");
  task.reward = GrowthTaskReward::fromJson(reward);
  task.claimable = Json::asBool(Json::field(json, "claimable"));
  task.claimed = Json::asBool(Json::field(json, "claimed"));
  // The reward's crystals stand in only when displayCrystal gives no number. With a reward of 20
  // crystals, a missing displayCrystal gives 20, while a sent 0 gives 0.
  task.displayCrystal =
      intOf(Json::field(json, "displayCrystal", "display_crystal"), intOf(Json::field(reward, "crystal")));
  return task;
}

CheckInResult CheckInResult::fromJson(const J &json) {
  CheckInResult result;
  result.continuousDays = intOf(Json::field(json, "continuousDays", "continuous_days"));
  result.crystalAwarded = intOf(Json::field(json, "crystalAwarded", "crystal_awarded"));
  result.chestAwardedCrystal = intOf(Json::field(json, "chestAwardedCrystal", "chest_awarded_crystal"));
  result.bonusCrystal = intOf(Json::field(json, "bonusCrystal", "bonus_crystal"));
  result.dailyCapReached = Json::asBool(Json::field(json, "dailyCapReached", "daily_cap_reached"));
  return result;
}

TaskClaimResult TaskClaimResult::fromJson(const J &json) {
  TaskClaimResult result;
  result.alreadyClaimed = Json::asBool(Json::field(json, "alreadyClaimed", "already_claimed"));
  result.growth = intOf(Json::field(json, "growth"));
  // Three keys in turn: "grantedCrystal", else "granted_crystal", else "crystal".
  const J &granted = Json::field(json, "grantedCrystal", "granted_crystal");
  // The test is for null, not for zero: a grantedCrystal of 0 beside a crystal of 5 gives 0. A
  // value that is present but unreadable does not fall back to "crystal" either.
  result.grantedCrystal = intOf(granted.is_null() ? Json::field(json, "crystal") : granted);
  result.bonusCrystal = intOf(Json::field(json, "bonusCrystal", "bonus_crystal"));
  result.vipDays = intOf(Json::field(json, "vipDays", "vip_days"));
  result.dailyCapReached = Json::asBool(Json::field(json, "dailyCapReached", "daily_cap_reached"));
  return result;
}

InviteBindResult InviteBindResult::fromJson(const nlohmann::json &json) {
  InviteBindResult result;
  result.bound = Json::asBool(Json::field(json, "bound"), false);
  result.status = Json::asString(Json::field(json, "status"));
  // Optional, so a missing reason is not mistaken for an empty one.
  result.reason = Json::stringOrNull(Json::field(json, "reason"));
  return result;
}

// Nothing is validated here: an answer without a code still parses, so a caller that needs the
// code has to check it for being empty.
InviteCodeInfo InviteCodeInfo::fromJson(const nlohmann::json &json) {
  InviteCodeInfo info;
  info.code = Json::asString(Json::field(json, "code"));
  info.shareUrl = Json::asString(Json::field(json, "shareUrl", "share_url"));
  return info;
}

}  // namespace ovra
