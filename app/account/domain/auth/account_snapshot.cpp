/*
 * Reads sign-in and email code answers into value types and writes a snapshot back to JSON. One
 * answer object feeds both halves of an AuthSession: tokens and account are each parsed from the
 * whole of it. toJson writes keys that fromJson reads, so a snapshot's own output takes the nested
 * path. The toString forms leave the tokens out.
 */
#include "app/account/domain/auth/account_snapshot.h"

#include "app/account/domain/rights/record_json.h"

namespace ovra {

AccountSnapshot AccountSnapshot::fromJson(const nlohmann::json &answer) {
  AccountSnapshot snapshot;
  const nlohmann::json &user = record_json::firstPresent(answer, {"user"});
  // Without a nested user object, the answer itself is read as the user.
  snapshot.user = User::fromJson(user.is_object() ? user : answer);
  const nlohmann::json &membership = record_json::firstPresent(answer, {"membership"});
  // Null or anything but an object counts as no membership.
  if (membership.is_object()) snapshot.membership = Membership::fromJson(membership);
  for (const auto &pack : Json::mapList(record_json::firstPresent(answer, {"capacityPacks", "capacity_packs"})))
    snapshot.capacityPacks.push_back(CapacityPack::fromJson(pack));
  return snapshot;
}

nlohmann::ordered_json AccountSnapshot::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["user"] = user.toJson();
  // An absent membership is written as null, so the key is present in every output.
  json["membership"] = membership ? membership->toJson() : nlohmann::ordered_json();
  nlohmann::ordered_json packs = nlohmann::ordered_json::array();
  for (const auto &pack : capacityPacks) packs.push_back(pack.toJson());
  json["capacityPacks"] = std::move(packs);
  return json;
}

QString AccountSnapshot::toString() const {
  return QStringLiteral("AccountSnapshot(") + user.id + QStringLiteral(", membership: ") +
         (membership ? nameOf(membership->tier) : QStringLiteral("null")) + QStringLiteral(", packs: ") +
         QString::number(capacityPacks.size()) + QStringLiteral(")");
}

AuthSession AuthSession::fromJson(const nlohmann::json &answer) {
  return AuthSession{AuthTokens::fromJson(answer), AccountSnapshot::fromJson(answer)};
}

QString AuthSession::toString() const {
  return QStringLiteral("AuthSession(user: ") + account.user.id + QStringLiteral(")");
}

EmailCodeRequest EmailCodeRequest::fromJson(const nlohmann::json &answer) {
  EmailCodeRequest request;
  // Missing fields fall back to sent and 60 seconds: an empty object gives sent = true,
  // resendAfterSeconds = 60.
  request.sent = Json::asBool(record_json::firstPresent(answer, {"sent"}), true);
  request.resendAfterSeconds = Json::asInt(record_json::firstPresent(answer, {"resendAfterSeconds"}), 60);
  return request;
}

QString EmailCodeRequest::toString() const {
  return QStringLiteral("EmailCodeRequest(sent: ") + (sent ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral(", resendAfterSeconds: ") + QString::number(resendAfterSeconds) + QStringLiteral(")");
}

}  // namespace ovra
