/*
 * Converts a user between the service's JSON, the database row and the in-memory record. Both ways
 * in, fromJson and fromRow, read the status through userStatusFromWire, and both ways out write it
 * through wireTextOf, so the wire and the table share one vocabulary. Dates are normalised to UTC
 * when they are read from or written to a row.
 */
#include "app/account/domain/auth/user.h"

#include "app/account/domain/rights/record_json.h"

namespace ovra {

using record_json::firstPresent;

QString wireTextOf(UserStatus status) {
  switch (status) {
    case UserStatus::active:
      return QStringLiteral("active");
    case UserStatus::disabled:
      return QStringLiteral("disabled");
    case UserStatus::deleted:
      return QStringLiteral("deleted");
  }
  // Reached only by a value outside the enumerators, such as a cast integer. Leaving out a default
  // case lets the compiler warn when a new enumerator is not handled above.
  return QStringLiteral("active");
}

// An empty optional compares unequal to any text, so a missing status needs no check of its own.
// The original text is not kept: "Disabled" with a capital reads as active, and toJson then writes
// "active".
UserStatus userStatusFromWire(const std::optional<QString> &text) {
  if (text == QStringLiteral("disabled")) return UserStatus::disabled;
  if (text == QStringLiteral("deleted")) return UserStatus::deleted;
  return UserStatus::active;
}

QString toString(UserStatus status) { return QStringLiteral("UserStatus.") + wireTextOf(status); }

// Where a field has several keys, the camelCase one is listed first. It is also the one toJson
// writes, so keep the two methods in step when adding a field.
User User::fromJson(const nlohmann::json &json) {
  User user;
  user.id = Json::asString(firstPresent(json, {"id"}));
  user.nickname = Json::asString(firstPresent(json, {"nickname"}));
  user.status = userStatusFromWire(Json::stringOrNull(firstPresent(json, {"status"})));
  // createdAt has no empty state, so a missing date falls back to the epoch, while lastActiveAt
  // below can stay empty.
  user.createdAt = record_json::utcDateOrEpoch(firstPresent(json, {"createdAt", "created_at"}));
  user.avatarUrl = Json::stringOrNull(firstPresent(json, {"avatarUrl", "avatar_url", "avatar"}));
  user.phone = Json::stringOrNull(firstPresent(json, {"phone"}));
  user.email = Json::stringOrNull(firstPresent(json, {"email"}));
  user.lastActiveAt = record_json::utcDate(firstPresent(json, {"lastActiveAt", "last_active_at"}));
  // The snake-case key is "base_capacity", not "base_capacity_bytes".
  user.baseCapacityBytes = Json::asInt(firstPresent(json, {"baseCapacityBytes", "base_capacity"}));
  user.inviteCode = Json::stringOrNull(firstPresent(json, {"inviteCode", "invite_code"}));
  return user;
}

// ordered_json keeps insertion order, so the order of these assignments is the key order of the
// output. Absent optional fields still get their key.
nlohmann::ordered_json User::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id.toStdString();
  json["nickname"] = nickname.toStdString();
  json["status"] = wireTextOf(status).toStdString();
  json["createdAt"] = record_json::isoOrNull(createdAt);
  json["avatarUrl"] = record_json::textOrNull(avatarUrl);
  json["phone"] = record_json::textOrNull(phone);
  json["email"] = record_json::textOrNull(email);
  json["lastActiveAt"] = record_json::isoOrNull(lastActiveAt);
  json["baseCapacityBytes"] = baseCapacityBytes;
  json["inviteCode"] = record_json::textOrNull(inviteCode);
  return json;
}

User User::fromRow(const db::UserRow &row) {
  User user;
  user.id = row.id;
  user.nickname = row.nickname;
  user.status = userStatusFromWire(row.status);
  // toUTC keeps the instant and changes only how it is expressed, whatever time zone the row's
  // value carries.
  user.createdAt = row.createdAt.toUTC();
  user.avatarUrl = row.avatarUrl;
  user.phone = row.phone;
  user.email = row.email;
  user.lastActiveAt = record_json::utcOrNull(row.lastActiveAt);
  user.baseCapacityBytes = row.baseCapacityBytes;
  user.inviteCode = row.inviteCode;
  return user;
}

// The record does not hold updatedAt, so fromRow cannot give it back; two saves with different
// `now` values still load as equal users.
db::UsersCompanion User::toCompanion(const QDateTime &now) const {
  db::UsersCompanion values;
  values.id = id;
  values.nickname = nickname;
  values.status = wireTextOf(status);
  values.createdAt = createdAt.toUTC();
  values.updatedAt = now.toUTC();
  values.avatarUrl = avatarUrl;
  values.phone = phone;
  values.email = email;
  values.lastActiveAt = record_json::utcOrNull(lastActiveAt);
  values.baseCapacityBytes = baseCapacityBytes;
  values.inviteCode = inviteCode;
  return values;
}

QString User::toString() const {
  return QStringLiteral("User(") + id + QStringLiteral(", ") + nickname + QStringLiteral(")");
}

// QDateTime compares instants, so 10:00 UTC equals 12:00 at +02:00. A new field has to be added
// here too, or changes to it go unnoticed.
bool User::operator==(const User &other) const {
  return id == other.id && nickname == other.nickname && status == other.status && createdAt == other.createdAt &&
         avatarUrl == other.avatarUrl && phone == other.phone && email == other.email &&
         lastActiveAt == other.lastActiveAt && baseCapacityBytes == other.baseCapacityBytes &&
         inviteCode == other.inviteCode;
}

}  // namespace ovra
