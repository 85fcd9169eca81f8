/*
 * Converts rewarded-ad data between the service's JSON, the rows of two local tables and the
 * in-memory records. Text tables and small matching functions turn enums into words and back, and
 * the record readers build on them, so an unexpected word becomes a fallback value instead of an
 * error. Row readers bring times to UTC, and an event can also be turned back into column values
 * for its table. No state is kept between calls.
 */
#include "app/growth/domain/ads/ad_records.h"

#include "app/core/json.h"
#include "app/core/json_decode.h"

#include <array>
#include <utility>

namespace ovra {

namespace {

// Both directions of the mapping walk this one table, so a status and its text cannot drift apart.
// A new status needs a row here and a larger array size; without the row it would be written as
// UNKNOWN.
constexpr std::array<std::pair<AdSessionStatus, const char *>, 8> kSessionStatusWire{{
    {AdSessionStatus::created, "CREATED"},
    {AdSessionStatus::showing, "SHOWING"},
    {AdSessionStatus::completed, "COMPLETED"},
    {AdSessionStatus::verified, "VERIFIED"},
    {AdSessionStatus::rewarded, "REWARDED"},
    {AdSessionStatus::failed, "FAILED"},
    {AdSessionStatus::expired, "EXPIRED"},
    {AdSessionStatus::unknown, "UNKNOWN"},
}};

// These texts end up in stored rows through AdEvent::toCompanion, so changing one makes rows
// already written with the old text read back as request.
constexpr std::array<std::pair<AdEventType, const char *>, 9> kAdEventWire{{
    {AdEventType::request, "request"},
    {AdEventType::loadSuccess, "load_success"},
    {AdEventType::loadFailed, "load_failed"},
    {AdEventType::impression, "impression"},
    {AdEventType::click, "click"},
    {AdEventType::rewardStart, "reward_start"},
    {AdEventType::rewardComplete, "reward_complete"},
    {AdEventType::revenueEstimate, "revenue_estimate"},
    {AdEventType::settled, "settled"},
}};

// The second spelling is given only for figures that may also arrive in snake case; left out, it
// is an empty view and the camel-case name stands alone.
int adFigure(const nlohmann::json &json, std::string_view camel, std::string_view snake = {}) {
  return int(Json::asInt(Json::field(json, camel, snake)));
}

// Gives UTC text with milliseconds, so the same instant prints alike whatever time zone the value
// was held in.
QString isoOrNone(const std::optional<QDateTime> &time) {
  return time ? time->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
}

}  // namespace

QString wireText(AdSessionStatus status) {
  for (const auto &[value, text] : kSessionStatusWire)
    if (value == status) return QString::fromLatin1(text);
  // Reached only by a value outside the enumerators, since all eight have a row in the table.
  return QStringLiteral("UNKNOWN");
}

AdSessionStatus adSessionStatusFromWire(const QString &text) {
  for (const auto &[value, wire] : kSessionStatusWire)
    if (text == QLatin1String(wire)) return value;
  // A literal UNKNOWN and an unrecognised text give the same result, so the received word cannot
  // be recovered from the status afterwards.
  return AdSessionStatus::unknown;
}

QString toString(AdSessionStatus status) {
  // Indexed by the enumerator's number, so the names must keep the declaration order: rewarded is
  // 4 and picks the fifth name. A status inserted in the enum but not here would shift the names
  // after it.
  static const char *const names[] = {"created",  "showing", "completed", "verified",
                                      "rewarded", "failed",  "expired",   "unknown"};
  return QStringLiteral("AdSessionStatus.") + QString::fromLatin1(names[int(status)]);
}

QString wireText(AdEventType type) {
  for (const auto &[value, text] : kAdEventWire)
    if (value == type) return QString::fromLatin1(text);
  return QStringLiteral("request");
}

AdEventType adEventTypeFromWire(const QString &text) {
  for (const auto &[value, wire] : kAdEventWire)
    if (text == QLatin1String(wire)) return value;
  // The fallback loses information: an event read with an unrecognised type and written again
  // through toCompanion is stored as "request".
  return AdEventType::request;
}

QString wireText(AdRewardType type) {
  switch (type) {
    case AdRewardType::accelerate:
      return QStringLiteral("ACCELERATE");
    case AdRewardType::extraCapacity:
      return QStringLiteral("EXTRA_CAPACITY");
    case AdRewardType::extraConcurrentTask:
      return QStringLiteral("EXTRA_CONCURRENT_TASK");
    // Leaves the switch for the shared return below, which also covers a number outside the enum.
    case AdRewardType::unknown:
      break;
  }
  return QStringLiteral("UNKNOWN");
}

AdRewardType adRewardTypeFromText(const QString &text) {
  // Normalising first lets " capacity " match as CAPACITY. The short aliases are accepted on
  // reading only; wireText writes that value back as EXTRA_CAPACITY.
  const QString key = text.trimmed().toUpper();
  if (key == QLatin1String("EXTRA_CAPACITY") || key == QLatin1String("CAPACITY")) return AdRewardType::extraCapacity;
  if (key == QLatin1String("EXTRA_CONCURRENT_TASK") || key == QLatin1String("CONCURRENCY"))
    return AdRewardType::extraConcurrentTask;
  if (key == QLatin1String("ACCELERATE")) return AdRewardType::accelerate;
  return AdRewardType::unknown;
}

QString rewardKindName(RewardKind kind) {
  // Every kind other than accelerate is written as concurrency, so a further kind would need its
  // own name here and in rewardKindFromName to survive storage.
  return kind == RewardKind::accelerate ? QStringLiteral("accelerate") : QStringLiteral("concurrency");
}

RewardKind rewardKindFromName(const QString &name) {
  return name == QLatin1String("accelerate") ? RewardKind::accelerate : RewardKind::concurrency;
}

AdSessionReward AdSessionReward::fromJson(const nlohmann::json &json) {
  AdSessionReward reward;
  // The amounts stay optional so that a reward without a figure can be told from a reward of zero.
  reward.stoneAmount = Json::intOrNull(Json::field(json, "stoneAmount"));
  reward.stoneBonus = Json::intOrNull(Json::field(json, "stoneBonus"));
  const nlohmann::json &capped = Json::field(json, "stoneCapped");
  // The type is tested first because get<bool> throws on a value that is not a boolean.
  reward.stoneCapped = capped.is_boolean() && capped.get<bool>();
  return reward;
}

AdSession AdSession::fromJson(const nlohmann::json &json) {
  AdSession session;
  session.id = Json::asString(Json::field(json, "id"));
  session.provider = Json::asString(Json::field(json, "provider"), QStringLiteral("unknown"));
  session.placement = Json::asString(Json::field(json, "placement"));
  session.requestId = Json::asString(Json::field(json, "requestId"));
  // A status that is not a text (or is missing) is unknown as well.
  const nlohmann::json &status = Json::field(json, "status");
  session.status = status.is_string() ? adSessionStatusFromWire(QString::fromStdString(status.get<std::string>()))
                                      : AdSessionStatus::unknown;
  const nlohmann::json &rewardType = Json::field(json, "rewardType", "reward_type");
  // Keeps two cases apart: no reward type leaves the optional empty, while a type that is present
  // but not recognised sets it to AdRewardType::unknown.
  if (!rewardType.is_null()) session.rewardType = adRewardTypeFromText(Json::asString(rewardType));
  session.rejectedReason = Json::stringOrNull(Json::field(json, "rejectedReason", "rejected_reason"));
  session.expiresAt = Json::asDateOrNow(Json::field(json, "expiresAt"));
  const nlohmann::json &reward = Json::field(json, "reward");
  // Anything but an object leaves the reward empty, so a session without a reward differs from one
  // whose reward has no amounts.
  if (reward.is_object()) session.reward = AdSessionReward::fromJson(reward);
  session.payload = Json::asMapOrEmpty(Json::field(json, "payload"));
  return session;
}

AdRewardStatus AdRewardStatus::fromJson(const nlohmann::json &json) {
  AdRewardStatus status;
  status.rewarded = adFigure(json, "rewarded");
  status.dailyLimit = adFigure(json, "dailyLimit");
  status.deviceLimit = adFigure(json, "deviceLimit");
  status.remaining = adFigure(json, "remaining");
  status.nextRewardAmount = adFigure(json, "nextRewardAmount", "next_reward_amount");
  status.cooldownSeconds = adFigure(json, "cooldownSeconds", "cooldown_seconds");
  status.cooldownRemainingSeconds = adFigure(json, "cooldownRemainingSeconds", "cooldown_remaining_seconds");
  return status;
}

AdRewardHistory AdRewardHistory::fromJson(const nlohmann::json &json) {
  AdRewardHistory history;
  const nlohmann::json &today = Json::field(json, "today");
  // Without a usable "today" object the default figures stay, which reads as zero remaining rather
  // than as an error.
  if (today.is_object()) history.today = AdRewardStatus::fromJson(today);
  return history;
}

std::optional<nlohmann::json> extraFromText(const std::optional<QString> &text) {
  if (!text || text->isEmpty()) return std::nullopt;
  const nlohmann::json decoded = decodeJson(text->toStdString());
  // Valid JSON is not enough: "[1]" gives none, while "{}" gives a present but empty object.
  if (decoded.is_discarded() || !decoded.is_object()) return std::nullopt;
  // The in_place form builds the json straight from the decoded value, keeping json's broad
  // implicit conversions out of the choice of the optional's constructor.
  return std::optional<nlohmann::json>(std::in_place, decoded);
}

AdEvent AdEvent::fromRow(const db::AdEventRow &row) {
  AdEvent event;
  event.id = row.id;
  event.userId = row.userId;
  event.deviceId = row.deviceId;
  event.adPlatform = row.adPlatform;
  event.adSlot = row.adSlot;
  event.eventType = adEventTypeFromWire(row.eventType);
  event.requestId = row.requestId;
  // toUTC changes only how the time is expressed, not the instant.
  event.occurredAt = row.occurredAt.toUTC();
  event.idempotencyKey = row.idempotencyKey;
  event.errorCode = row.errorCode;
  event.networkType = row.networkType;
  event.appVersion = row.appVersion;
  event.extra = extraFromText(row.extraJson);
  if (row.syncedAt) event.syncedAt = row.syncedAt->toUTC();
  return event;
}

db::AdEventsCompanion AdEvent::toCompanion() const {
  db::AdEventsCompanion values;
  values.id = id;
  values.userId = userId;
  values.deviceId = deviceId;
  values.adPlatform = adPlatform;
  values.adSlot = adSlot;
  values.eventType = wireText(eventType);
  values.requestId = requestId;
  values.idempotencyKey = idempotencyKey;
  values.errorCode = errorCode;
  values.networkType = networkType;
  values.appVersion = appVersion;
  // Object keys come out sorted and without spacing, so a row holding {"b": 1, "a": 2} is written
  // back as {"a":2,"b":1}. Do not compare the stored texts to detect a change.
  values.extraJson = extra ? std::optional<QString>(QString::fromStdString(extra->dump())) : std::optional<QString>();
  values.occurredAt = occurredAt.toUTC();
  values.syncedAt = syncedAt ? std::optional<QDateTime>(syncedAt->toUTC()) : std::optional<QDateTime>();
  return values;
}

bool AdEvent::operator==(const AdEvent &o) const {
  // Times compare as instants, so a local time and its UTC form are equal. Two events that differ
  // only in extra count as equal too.
  return id == o.id && userId == o.userId && deviceId == o.deviceId && adPlatform == o.adPlatform &&
         adSlot == o.adSlot && eventType == o.eventType && requestId == o.requestId && occurredAt == o.occurredAt &&
         idempotencyKey == o.idempotencyKey && errorCode == o.errorCode && networkType == o.networkType &&
         appVersion == o.appVersion && syncedAt == o.syncedAt;
}

QString AdEvent::toString() const {
  // The single arg call with several strings replaces the markers in one pass, so an id that
  // happens to contain "%2" is not expanded again.
  return QStringLiteral("AdEvent(%1, %2, %3, synced: %4)")
      .arg(id, adSlot, wireText(eventType), syncedAt ? QStringLiteral("true") : QStringLiteral("false"));
}

AdRewardGrant AdRewardGrant::fromRow(const db::AdRewardGrantRow &row) {
  AdRewardGrant grant;
  grant.id = row.id;
  grant.userId = row.userId;
  grant.kind = rewardKindFromName(row.kind);
  grant.value = row.value;
  grant.adSlot = row.adSlot;
  grant.adPlatform = row.adPlatform;
  grant.verificationId = row.verificationId;
  grant.serverVerifiedAt = row.serverVerifiedAt.toUTC();
  grant.grantedAt = row.grantedAt.toUTC();
  grant.expiresAt = row.expiresAt.toUTC();
  // Revocation is only carried along here. toRewardGrant passes on kind, expiry and value alone,
  // so a caller must deal with revokedAt before converting.
  if (row.revokedAt) grant.revokedAt = row.revokedAt->toUTC();
  grant.extra = extraFromText(row.extraJson);
  return grant;
}

QString AdRewardGrant::toString() const {
  // Chained arg calls work here because none of the inserted texts can contain a % marker.
  return QStringLiteral("AdRewardGrant(%1 x%2, expires: %3)")
      .arg(rewardKindName(kind))
      .arg(value)
      .arg(isoOrNone(expiresAt));
}

}  // namespace ovra
