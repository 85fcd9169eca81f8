/*
 * Builds the crystal records from the service's JSON and translates transaction types between wire
 * code, enum and label. The fromJson methods share one pattern: fields are read one by one through
 * the Json helpers, and nested record lists go through recordsOf, which calls the element's own
 * fromJson. One table serves the type lookups in both directions. A byte count that arrives as
 * text becomes a number in parseByteCount.
 */
#include "app/growth/domain/crystals/speed_stone_records.h"

#include "app/core/json.h"
#include "app/growth/domain/core/growth_json.h"

#include <array>
#include <utility>

namespace ovra {

namespace {

using J = nlohmann::json;

using growthjson::intOf;
using growthjson::intOrNone;

// Each number is narrowed from 64 bits to int, so the values have to fit an int.
std::vector<int> intsOf(const J &value) {
  std::vector<int> out;
  for (const qint64 n : Json::intList(value)) out.push_back(int(n));
  return out;
}

// Needs a static fromJson on the record type and keeps the order of the entries.
template <class Record>
std::vector<Record> recordsOf(const J &value) {
  std::vector<Record> out;
  for (const J &entry : Json::mapList(value)) out.push_back(Record::fromJson(entry));
  return out;
}

// Ties one enum value to its wire code and its Chinese label. The table's texts are literals with
// static lifetime, so bare pointers are enough.
struct TransactionTypeEntry {
  SpeedStoneTransactionType type;
  const char *code;
  const char *label;
};

// In the order of the lookup.
constexpr std::array<TransactionTypeEntry, 12> kTransactionTypes{{
    {SpeedStoneTransactionType::register_, "REGISTER", "注册奖励"},
    {SpeedStoneTransactionType::signIn, "SIGN_IN", "每日签到"},
    {SpeedStoneTransactionType::watchAd, "WATCH_AD", "观看激励广告"},
    {SpeedStoneTransactionType::invite, "INVITE", "邀请好友"},
    {SpeedStoneTransactionType::task, "TASK", "完成任务"},
    {SpeedStoneTransactionType::exchange, "EXCHANGE", "兑换消费"},
    {SpeedStoneTransactionType::manual, "MANUAL", "人工调整"},
    {SpeedStoneTransactionType::chest, "CHEST", "宝箱奖励"},
    {SpeedStoneTransactionType::vipDaily, "VIP_DAILY", "会员每日"},
    {SpeedStoneTransactionType::returnReward, "RETURN", "回归奖励"},
    {SpeedStoneTransactionType::subtitleTranslate, "SUBTITLE_TRANSLATE", "字幕翻译"},
    {SpeedStoneTransactionType::unknown, "UNKNOWN", "其他"},
}};

// An enum value without a row falls back to the last one, so the row for unknown must stay at the
// end of the table.
const TransactionTypeEntry &entryOf(SpeedStoneTransactionType type) {
  for (const auto &entry : kTransactionTypes)
    if (entry.type == type) return entry;
  return kTransactionTypes.back();
}

}  // namespace

CrystalRewardRule CrystalRewardRule::fromJson(const J &json) {
  CrystalRewardRule rule;
  rule.source = Json::asString(Json::field(json, "source"));
  rule.label = Json::asString(Json::field(json, "label"));
  rule.amount = intOf(Json::field(json, "amount"));
  // A rule that does not say whether it is enabled counts as enabled.
  rule.enabled = Json::asBool(Json::field(json, "enabled"), true);
  rule.mode = Json::stringOrNull(Json::field(json, "mode"));
  return rule;
}

BenefitProduct BenefitProduct::fromJson(const J &json) {
  BenefitProduct product;
  product.code = Json::asString(Json::field(json, "code"));
  product.name = Json::asString(Json::field(json, "name"));
  product.scene = Json::asString(Json::field(json, "scene"));
  product.cost = intOf(Json::field(json, "cost"));
  // intOrNone keeps a missing number apart from a 0, so a field that does not apply to the product
  // can stay none.
  product.value = intOrNone(Json::field(json, "value"));
  product.durationMinutes = intOrNone(Json::field(json, "durationMinutes"));
  // Kept as text, without a check that it is a number.
  product.capacityBytes = Json::stringOrNull(Json::field(json, "capacityBytes"));
  product.days = intOrNone(Json::field(json, "days"));
  product.vipDays = intOrNone(Json::field(json, "vipDays"));
  product.description = Json::stringOrNull(Json::field(json, "description"));
  return product;
}

SpeedStoneRules SpeedStoneRules::fromJson(const J &json) {
  SpeedStoneRules rules;
  rules.rewards = recordsOf<CrystalRewardRule>(Json::field(json, "rewards"));
  rules.products = recordsOf<BenefitProduct>(Json::field(json, "products"));
  // Both spellings of this key are accepted, while the sign-in keys below have a single one.
  rules.downloadReward = intOf(Json::field(json, "downloadReward", "download_reward"));
  const J &signIn = Json::field(json, "signIn");
  // Without a sign-in object, the ladder and the chest keep the record's defaults.
  if (signIn.is_object()) {
    rules.signInLadder = intsOf(Json::field(signIn, "ladder"));
    rules.signInChest = intOf(Json::field(signIn, "chest"));
  }
  rules.adRewardLadder = intsOf(Json::field(json, "adRewardLadder", "ad_reward_ladder"));
  rules.adRewardDailyLimit = intOf(Json::field(json, "adRewardDailyLimit", "ad_reward_daily_limit"));
  return rules;
}

SpeedStoneBalance SpeedStoneBalance::fromJson(const J &json) {
  SpeedStoneBalance balance;
  balance.balance = intOf(Json::field(json, "balance"));
  balance.todayEarned = intOf(Json::field(json, "todayEarned", "today_earned"));
  return balance;
}

QString speedStoneTransactionTypeCode(SpeedStoneTransactionType type) { return QString::fromUtf8(entryOf(type).code); }

QString speedStoneTransactionTypeLabel(SpeedStoneTransactionType type) {
  return QString::fromUtf8(entryOf(type).label);
}

// Upper-casing first makes "sign_in" match SIGN_IN. A code that is not in the table becomes
// unknown and its original text is lost: turned back into a code it reads "UNKNOWN".
SpeedStoneTransactionType speedStoneTransactionTypeFromWire(const J &value) {
  const QString code = Json::asString(value).toUpper();
  for (const auto &entry : kTransactionTypes)
    if (code == QLatin1String(entry.code)) return entry.type;
  return SpeedStoneTransactionType::unknown;
}

SpeedStoneTransaction SpeedStoneTransaction::fromJson(const J &json) {
  SpeedStoneTransaction line;
  line.amount = intOf(Json::field(json, "amount"));
  line.type = speedStoneTransactionTypeFromWire(Json::field(json, "type"));
  // A missing date becomes the present moment, whereas an order's completedAt may stay none.
  line.createdAt = Json::asDateOrNow(Json::field(json, "createdAt"));
  line.description = Json::stringOrNull(Json::field(json, "description"));
  return line;
}

SpeedStoneExchangeOrder SpeedStoneExchangeOrder::fromJson(const J &json) {
  SpeedStoneExchangeOrder order;
  order.productName = Json::asString(Json::field(json, "productName"));
  order.cost = intOf(Json::field(json, "cost"));
  // An order that comes without a status is taken as successful.
  order.status = Json::asString(Json::field(json, "status"), QStringLiteral("SUCCESS"));
  order.duplicate = Json::asBool(Json::field(json, "duplicate"));
  order.completedAt = Json::dateOrNull(Json::field(json, "completedAt"));
  return order;
}

EntitlementBenefit EntitlementBenefit::fromJson(const J &json) {
  EntitlementBenefit benefit;
  benefit.type = Json::asString(Json::field(json, "type"));
  // Read as a double whatever the unit; formatBenefitValue later cuts off the fraction and chooses
  // the wording by unit.
  benefit.value = Json::asDouble(Json::field(json, "value"));
  benefit.unit = Json::asString(Json::field(json, "unit"));
  benefit.remainingSeconds = intOrNone(Json::field(json, "remainingSeconds"));
  return benefit;
}

EntitlementSummary EntitlementSummary::fromJson(const J &json) {
  EntitlementSummary summary;
  summary.vip = Json::asBool(Json::field(json, "vip"));
  summary.membershipExpireAt = Json::dateOrNull(Json::field(json, "membershipExpireAt"));
  summary.concurrent = intOf(Json::field(json, "concurrent"));
  summary.benefits = recordsOf<EntitlementBenefit>(Json::field(json, "benefits"));
  summary.sources = Json::stringList(Json::field(json, "sources"));
  return summary;
}

DailyCardClaim DailyCardClaim::fromJson(const J &json) {
  // The values are passed by position, so cards has to stay before granted.
  return DailyCardClaim{intOf(Json::field(json, "cards")), intOf(Json::field(json, "granted"))};
}

// Reads a plain decimal count and gives 0 for none, an empty text or anything unreadable, so
// callers can add the result directly but cannot tell a bad text from a real 0.
qint64 parseByteCount(const std::optional<QString> &text) {
  if (!text || text->isEmpty()) return 0;
  // toLongLong alone would accept "-5" or " 12"; the digit check turns both into 0.
  for (const QChar c : *text)
    if (c < u'0' || c > u'9') return 0;
  bool ok = false;
  // Digits alone can still overflow: "9223372036854775808" is one above the largest qint64, so ok
  // is false and the result is 0.
  const qint64 n = text->toLongLong(&ok);
  return ok ? n : 0;
}

}  // namespace ovra
