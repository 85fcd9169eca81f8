/*
 * Converts a capacity pack between the service's JSON, the database row and the in-memory record,
 * and decides whether the pack counts at a given moment. That decision rests on the refunded
 * status, the start and the grace end, where graceEnd supplies the last one. The current time and
 * the grace days come from the caller, so the answer depends on nothing but the pack and the
 * arguments.
 */
#include "app/account/domain/rights/capacity_pack.h"

#include "app/account/domain/rights/record_json.h"

namespace ovra {

using record_json::firstPresent;

CapacityPack CapacityPack::fromJson(const nlohmann::json &json) {
  CapacityPack pack;
  pack.id = Json::asString(firstPresent(json, {"id"}));
  pack.userId = Json::asString(firstPresent(json, {"userId", "user_id"}));
  pack.planId = Json::stringOrNull(firstPresent(json, {"planId", "plan_id"}));
  pack.orderId = Json::stringOrNull(firstPresent(json, {"orderId", "order_id"}));
  // The second key is "capacity", not "capacity_bytes", so it does not follow the snake-case
  // pattern of its neighbours.
  pack.capacityBytes = Json::asInt(firstPresent(json, {"capacityBytes", "capacity"}));
  pack.startAt = record_json::utcDateOrEpoch(firstPresent(json, {"startAt", "start_at"}));
  // An expiry that falls back to 1970 makes the pack long over, unless an explicit grace end says
  // otherwise. A start that falls back to 1970 holds nothing back today.
  pack.expireAt = record_json::utcDateOrEpoch(firstPresent(json, {"expireAt", "expire_at"}));
  pack.graceEndAt = record_json::utcDate(firstPresent(json, {"graceEndAt", "grace_end_at"}));
  pack.status = capacityPackStatusFromName(Json::stringOrNull(firstPresent(json, {"status"})));
  return pack;
}

// The key order of the output follows these assignments, and the camelCase keys are the ones
// fromJson looks for first.
nlohmann::ordered_json CapacityPack::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id.toStdString();
  json["userId"] = userId.toStdString();
  json["planId"] = record_json::textOrNull(planId);
  json["orderId"] = record_json::textOrNull(orderId);
  json["capacityBytes"] = capacityBytes;
  json["startAt"] = record_json::isoOrNull(startAt);
  json["expireAt"] = record_json::isoOrNull(expireAt);
  json["graceEndAt"] = record_json::isoOrNull(graceEndAt);
  json["status"] = nameOf(status).toStdString();
  return json;
}

// Unlike in toJson, the dates are converted to UTC here, matching what fromRow produces.
db::CapacitySnapshotCompanion CapacityPack::toCompanion(const QDateTime &now) const {
  db::CapacitySnapshotCompanion values;
  values.id = id;
  values.userId = userId;
  values.planId = planId;
  values.orderId = orderId;
  values.capacityBytes = capacityBytes;
  values.startAt = startAt.toUTC();
  values.expireAt = expireAt.toUTC();
  values.graceEndAt = record_json::utcOrNull(graceEndAt);
  values.status = nameOf(status);
  values.updatedAt = now.toUTC();
  return values;
}

CapacityPack CapacityPack::fromRow(const db::CapacityPackRow &row) {
  CapacityPack pack;
  pack.id = row.id;
  pack.userId = row.userId;
  pack.planId = row.planId;
  pack.orderId = row.orderId;
  pack.capacityBytes = row.capacityBytes;
  pack.startAt = row.startAt.toUTC();
  pack.expireAt = row.expireAt.toUTC();
  pack.graceEndAt = record_json::utcOrNull(row.graceEndAt);
  pack.status = capacityPackStatusFromName(row.status);
  return pack;
}

// Refunded is the only status that matters here; with any other, the dates decide. The period
// includes its start and excludes its grace end.
bool CapacityPack::countsAt(const QDateTime &t, qint64 graceDays) const {
  if (status == CapacityPackStatus::refunded || t < startAt) return false;
  return t < graceEnd(graceDays);
}

// An explicit grace end wins even when it lies before the expiry. Otherwise a day is a fixed 86400
// seconds: an expiry of 2027-01-01T00:00Z with 7 grace days gives 604800 seconds more, so the pack
// counts until just before 2027-01-08T00:00Z.
QDateTime CapacityPack::graceEnd(qint64 graceDays) const {
  return graceEndAt ? *graceEndAt : expireAt.addSecs(graceDays * 86400);
}

QString CapacityPack::toString() const {
  return QStringLiteral("CapacityPack(") + id + QStringLiteral(", ") + QString::number(capacityBytes) +
         QStringLiteral("B, expire: ") + record_json::isoText(expireAt) + QStringLiteral(")");
}

bool CapacityPack::operator==(const CapacityPack &other) const {
  return id == other.id && userId == other.userId && planId == other.planId && orderId == other.orderId &&
         capacityBytes == other.capacityBytes && startAt == other.startAt && expireAt == other.expireAt &&
         graceEndAt == other.graceEndAt && status == other.status;
}

}  // namespace ovra
