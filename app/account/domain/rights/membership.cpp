/*
 * Converts a membership between service JSON, its database row and the in-memory value, and
 * decides whether it grants VIP at a given moment. Tier, status and source travel as names in both
 * directions, while dates pass through the record_json helpers on the way in and out. The update
 * time is written to the table but not read back into the value.
 */
#include "app/account/domain/rights/membership.h"

#include "app/account/domain/rights/record_json.h"

namespace ovra {

using record_json::firstPresent;

Membership Membership::fromJson(const nlohmann::json &json) {
  Membership m;
  m.id = Json::asString(firstPresent(json, {"id"}));
  m.userId = Json::asString(firstPresent(json, {"userId", "user_id"}));
  m.planId = Json::stringOrNull(firstPresent(json, {"planId", "plan_id"}));
  // A missing name ends like an unknown one, as the set's fallback, so a sparse record still gives
  // a membership.
  m.tier = membershipTierFromName(Json::stringOrNull(firstPresent(json, {"tier"})));
  m.status = membershipStatusFromName(Json::stringOrNull(firstPresent(json, {"status"})));
  m.source = membershipSourceFromName(Json::stringOrNull(firstPresent(json, {"source"})));
  m.startAt = record_json::utcDate(firstPresent(json, {"startAt", "start_at"}));
  m.expireAt = record_json::utcDate(firstPresent(json, {"expireAt", "expire_at"}));
  return m;
}

nlohmann::ordered_json Membership::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id.toStdString();
  json["userId"] = userId.toStdString();
  json["planId"] = record_json::textOrNull(planId);
  json["tier"] = nameOf(tier).toStdString();
  json["status"] = nameOf(status).toStdString();
  json["source"] = nameOf(source).toStdString();
  // Optional values are assigned even when absent, so the object has all eight keys, in the order
  // written here.
  json["startAt"] = record_json::isoOrNull(startAt);
  json["expireAt"] = record_json::isoOrNull(expireAt);
  return json;
}

db::MembershipSnapshotCompanion Membership::toCompanion(const QDateTime &now) const {
  db::MembershipSnapshotCompanion values;
  values.id = id;
  values.userId = userId;
  values.planId = planId;
  values.tier = nameOf(tier);
  values.status = nameOf(status);
  values.source = nameOf(source);
  values.startAt = record_json::utcOrNull(startAt);
  values.expireAt = record_json::utcOrNull(expireAt);
  // Converted here because a caller may pass a local time.
  values.updatedAt = now.toUTC();
  return values;
}

Membership Membership::fromRow(const db::MembershipRow &row) {
  Membership m;
  m.id = row.id;
  m.userId = row.userId;
  m.planId = row.planId;
  m.tier = membershipTierFromName(row.tier);
  m.status = membershipStatusFromName(row.status);
  m.source = membershipSourceFromName(row.source);
  m.startAt = record_json::utcOrNull(row.startAt);
  m.expireAt = record_json::utcOrNull(row.expireAt);
  return m;
}

// The end is exclusive: with expireAt 12:00:00.000 the membership counts at 11:59:59.999 but not
// at 12:00:00.000. No expireAt means it does not end. startAt plays no part.
bool Membership::isActiveVipAt(const QDateTime &at) const {
  return tier == MembershipTier::vip && status == MembershipStatus::active && (!expireAt || *expireAt > at);
}

QString Membership::toString() const {
  return QStringLiteral("Membership(") + id + QStringLiteral(", ") + nameOf(tier) + QStringLiteral(", ") +
         nameOf(status) + QStringLiteral(", expire: ") + record_json::isoText(expireAt) + QStringLiteral(")");
}

// QDateTime compares moments, so equal instants in different time zones match.
bool Membership::operator==(const Membership &other) const {
  return id == other.id && userId == other.userId && planId == other.planId && tier == other.tier &&
         status == other.status && source == other.source && startAt == other.startAt && expireAt == other.expireAt;
}

}  // namespace ovra
