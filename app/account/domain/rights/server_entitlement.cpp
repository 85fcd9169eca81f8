/*
 * Turns the service's JSON statement into typed fields and offers the conversions its readers
 * need. Parsing goes field by field through one null-tolerant lookup, so a gap in one field does
 * not stop the others. Byte amounts remain texts until bytesOf is asked for a number, and pack
 * entries stay in the service's form until capacityPacks converts them to local packs.
 */
#include "app/account/domain/rights/server_entitlement.h"

#include "app/account/domain/rights/record_json.h"

namespace ovra {

namespace {

// Looks up a single spelling, without the snake_case alternative. The reference points into the
// given document or to a shared null, so it must not outlive the document.
const nlohmann::json &keyOf(const nlohmann::json &json, const char *key) {
  return record_json::firstPresent(json, {key});
}

}  // namespace

ServerCapacityPack ServerCapacityPack::fromJson(const nlohmann::json &json) {
  ServerCapacityPack pack;
  pack.id = Json::asString(keyOf(json, "id"));
  pack.capacityBytes = Json::asInt(keyOf(json, "capacityBytes"));
  pack.status = Json::asString(keyOf(json, "status"));
  pack.startsAt = record_json::utcDate(keyOf(json, "startsAt"));
  pack.expireAt = record_json::utcDate(keyOf(json, "expireAt"));
  return pack;
}

ServerEntitlement ServerEntitlement::fromJson(const nlohmann::json &json) {
  ServerEntitlement e;
  e.capacity = Json::asString(keyOf(json, "capacity"));
  e.capacityBytes = Json::asString(keyOf(json, "capacityBytes"));
  e.vip = Json::asBool(keyOf(json, "vip"));
  e.concurrent = Json::asInt(keyOf(json, "concurrent"));
  e.expire = record_json::utcDate(keyOf(json, "expire"));
  // These three pass "0" as their default, matching the member initialisers, so a missing amount
  // still reads as a number.
  e.baseCapacityBytes = Json::asString(keyOf(json, "baseCapacityBytes"), QStringLiteral("0"));
  e.packCapacityBytes = Json::asString(keyOf(json, "packCapacityBytes"), QStringLiteral("0"));
  e.levelBonusBytes = Json::asString(keyOf(json, "levelBonusBytes"), QStringLiteral("0"));
  e.rewardConcurrent = Json::asInt(keyOf(json, "rewardConcurrent"));
  e.levelTaskBonus = Json::asInt(keyOf(json, "levelTaskBonus"));
  e.speedStoneConcurrent = Json::asInt(keyOf(json, "speedStoneConcurrent"));
  e.accelerationCards = Json::asInt(keyOf(json, "accelerationCards"));
  e.vipDailyAccelerateCards = Json::asInt(keyOf(json, "vipDailyAccelerateCards"));
  e.sources = Json::stringList(keyOf(json, "sources"));
  for (const nlohmann::json &entry : Json::mapList(keyOf(json, "capacityPacks")))
    e.capacityPackEntries.push_back(ServerCapacityPack::fromJson(entry));
  // The plan fields stay optional, so a statement without a plan differs from one with an empty
  // code or zero days.
  e.membershipPlanCode = Json::stringOrNull(keyOf(json, "membershipPlanCode"));
  e.membershipPlanName = Json::stringOrNull(keyOf(json, "membershipPlanName"));
  e.membershipPlanDurationDays = Json::intOrNull(keyOf(json, "membershipPlanDurationDays"));
  return e;
}

std::vector<CapacityPack> ServerEntitlement::capacityPacks() const {
  std::vector<CapacityPack> packs;
  for (const ServerCapacityPack &entry : capacityPackEntries) {
    // A local pack is given a definite expiry, so an entry without one cannot be converted.
    if (!entry.expireAt) continue;
    CapacityPack pack;
    pack.id = entry.id;
    pack.capacityBytes = entry.capacityBytes;
    pack.startAt = entry.startsAt.value_or(*entry.expireAt);
    pack.expireAt = *entry.expireAt;
    // An unknown or empty status text counts as active, the fallback of the name lookup.
    pack.status = capacityPackStatusFromName(entry.status);
    packs.push_back(std::move(pack));
  }
  return packs;
}

// Leaves this statement untouched. The copy compares unequal whenever the count differs, which is
// how watchers notice a spent or granted card.
ServerEntitlement ServerEntitlement::copyWithAccelerationCards(qint64 cards) const {
  ServerEntitlement copy = *this;
  copy.accelerationCards = cards;
  return copy;
}

// Surrounding blanks are ignored, so " 1024 " gives 1024. "1.5" and amounts above
// 9223372036854775807 fail to parse and give 0, while a negative amount passes through unchanged.
qint64 ServerEntitlement::bytesOf(const QString &decimal) {
  bool ok = false;
  const qint64 value = decimal.trimmed().toLongLong(&ok);
  return ok ? value : 0;
}

QString ServerEntitlement::toString() const {
  return QStringLiteral("ServerEntitlement(") + capacity + QStringLiteral(", vip: ") +
         (vip ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", concurrent: ") +
         QString::number(concurrent) + QLatin1Char(')');
}

}  // namespace ovra
