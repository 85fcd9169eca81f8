/*
 * Gives an analytics event its equality, hash, debug text and upload form. Equality and hash use
 * the same eight fields and must be changed together, or equal events could land in different hash
 * buckets. The upload form picks its own set: it adds the platform, version, network and
 * properties, and leaves out userId, attempts and syncedAt.
 */
#include "app/core/analytics/analytics_event.h"

#include <QHash>
#include <QTimeZone>

namespace ovra {

namespace analytics_detail {

std::size_t hashOptionalText(const std::optional<QString> &text) {
  // A missing text gets a constant instead of the hash of an empty string, because equality treats
  // the two as different.
  return text ? qHash(*text) : std::size_t(0x9e3779b9u);
}

std::size_t hashTime(const QDateTime &time) {
  // Hashing the instant gives the same result for equal times written in different zones.
  return time.isValid() ? qHash(time.toMSecsSinceEpoch()) : std::size_t(0x85ebca6bu);
}

std::size_t combineHash(std::size_t seed, std::size_t value) {
  // Shifting the seed makes the order count, so two fields that swap their values normally change
  // the hash.
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

void putIfNotEmpty(nlohmann::ordered_json &json, const char *key, const std::optional<QString> &value) {
  // Missing and empty values leave the key out altogether; no null or empty string is sent.
  if (value && !value->isEmpty()) json[key] = value->toStdString();
}

}  // namespace analytics_detail

bool AnalyticsEvent::operator==(const AnalyticsEvent &other) const {
  return eventId == other.eventId && name == other.name && occurredAt == other.occurredAt && userId == other.userId &&
         deviceId == other.deviceId && sessionId == other.sessionId && attempts == other.attempts &&
         syncedAt == other.syncedAt;
}

std::size_t AnalyticsEvent::hash() const {
  using namespace analytics_detail;
  std::size_t seed = qHash(eventId);
  seed = combineHash(seed, qHash(name));
  seed = combineHash(seed, hashTime(occurredAt));
  seed = combineHash(seed, hashOptionalText(userId));
  seed = combineHash(seed, hashOptionalText(deviceId));
  seed = combineHash(seed, hashOptionalText(sessionId));
  seed = combineHash(seed, qHash(attempts));
  seed = combineHash(seed, syncedAt ? hashTime(*syncedAt) : std::size_t(0x27d4eb2fu));
  return seed;
}

QString AnalyticsEvent::toString() const {
  return QStringLiteral("AnalyticsEvent(%1, %2, pending: %3)")
      .arg(eventId, name, isPending() ? QStringLiteral("true") : QStringLiteral("false"));
}

QString analyticsIsoUtc(const QDateTime &time) {
  // The Z is literal text in the pattern, so the time must be converted first: 08:30 at UTC+8
  // becomes 00:30:00.000Z.
  return time.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

nlohmann::ordered_json AnalyticsEvent::toUploadJson() const {
  using analytics_detail::putIfNotEmpty;
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["eventId"] = eventId.toStdString();
  json["name"] = name.toStdString();
  putIfNotEmpty(json, "sessionId", sessionId);
  putIfNotEmpty(json, "deviceId", deviceId);
  putIfNotEmpty(json, "platform", platform);
  putIfNotEmpty(json, "appVersion", appVersion);
  putIfNotEmpty(json, "networkType", networkType);
  json["occurredAt"] = analyticsIsoUtc(occurredAt).toStdString();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto &property : properties) {
    // Each inner pair starts with a string, which makes the JSON library build an object with
    // "key" and "value", not nested arrays.
    list.push_back({{"key", property.key.toStdString()}, {"value", property.value.toStdString()}});
  }
  json["properties"] = std::move(list);
  return json;
}

}  // namespace ovra
