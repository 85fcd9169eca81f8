/*
 * Turns loosely typed input into the small records a banner slot works with, and holds the limits
 * on banner height. Units and timings come from the remote configuration, a grant from the
 * service's JSON, and heights and impression details from the native view's channel arguments.
 * Missing or unusable values mostly become defaults or empty optionals, so the slot can test a
 * record with isUsable instead of handling each malformed field.
 */
#include "app/growth/domain/ads/display_ad_records.h"

#include "app/core/config/remote_config.h"
#include "app/core/json.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ovra {

namespace {

// Removes blanks inside the text as well as around it, so a type written "Ban ner" still reads as
// "banner" once lowercased.
QString withoutBlanks(QString text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.remove(blanks);
}

// A number of the channel's values as a real; none for anything else.
std::optional<double> encodableReal(const EncodableValue &value) {
  // The standard codec delivers an integer as 32 or 64 bits depending on its size, so both are
  // tried. A 64-bit value beyond 2^53 may be rounded.
  if (const auto *d = value.getIf<double>()) return *d;
  if (const auto *i = value.getIf<int32_t>()) return double(*i);
  if (const auto *l = value.getIf<int64_t>()) return double(*l);
  return std::nullopt;
}

std::optional<QString> trimmedTextOf(const EncodableMap &map, const char *key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  QString text;
  if (const auto *s = it->second.getIf<std::string>())
    text = QString::fromStdString(*s);
  else if (const auto real = encodableReal(it->second))
    text = QString::number(*real);
  else if (const auto *b = it->second.getIf<bool>())
    text = *b ? QStringLiteral("true") : QStringLiteral("false");
  // A list, a map or null has left the text empty by now, so it becomes none just like a blank
  // string, and callers see a single form of absence.
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

std::chrono::seconds clampedSeconds(const RemoteConfig &config, const char *key, qint64 fallback, qint64 low,
                                    qint64 high) {
  qint64 value = fallback;
  try {
    value = config.getInt(QString::fromLatin1(key), fallback);
  } catch (...) {
    // An unusable value takes the fallback, as a missing one does.
  }
  // The fallback is clamped too, and low must not exceed high. A configured carousel of 2 s
  // becomes 5 s, and 900 s becomes 600 s.
  return std::chrono::seconds(std::clamp(value, low, high));
}

}  // namespace

bool DisplayAdUnit::isUsable() const {
  return enabled && type != DisplayAdType::unknown && !withoutBlanks(slotId).isEmpty();
}

std::vector<DisplayAdUnit> readDisplayAdUnits(const RemoteConfig &config) {
  std::vector<DisplayAdUnit> units;
  for (const auto &entry : config.getObjectList(QStringLiteral("ads.display.units"))) {
    DisplayAdUnit unit;
    // Trimmed because displayAdUnitOf compares ids exactly.
    unit.id = Json::stringOrNull(Json::field(entry, "id")).value_or(QString()).trimmed();
    const QString type = withoutBlanks(Json::asString(Json::field(entry, "type"))).toLower();
    unit.type = type == QLatin1String("banner") ? DisplayAdType::banner : DisplayAdType::unknown;
    if (unit.id.isEmpty() || unit.type != DisplayAdType::banner) continue;
    unit.slotId = Json::stringOrNull(Json::field(entry, "slotId")).value_or(QString());
    unit.enabled = Json::asBool(Json::field(entry, "enabled"), true);
    // A missing sort takes the unit's place among those kept so far, counted from 1: after two
    // kept units it is 3, however many entries were skipped.
    unit.sort = Json::intOrNull(Json::field(entry, "sort")).value_or(qint64(units.size()) + 1);
    units.push_back(unit);
  }
  // Stability matters because sorts can be equal, for instance an explicit 2 followed by a
  // defaulted 2; such units keep their configured order.
  std::stable_sort(units.begin(), units.end(),
                   [](const DisplayAdUnit &a, const DisplayAdUnit &b) { return a.sort < b.sort; });
  return units;
}

std::optional<DisplayAdUnit> displayAdUnitOf(const std::vector<DisplayAdUnit> &units, const QString &unitId) {
  for (const DisplayAdUnit &unit : units) {
    if (unit.id != unitId) continue;
    // Ends the search instead of moving on, so a later enabled unit with the same id can't replace
    // a disabled one.
    if (!unit.enabled) return std::nullopt;
    return unit;
  }
  return std::nullopt;
}

DisplayAdGrant DisplayAdGrant::fromJson(const nlohmann::json &json) {
  DisplayAdGrant grant;
  grant.allowed = Json::asBool(Json::field(json, "allowed"), false);
  grant.retryAfterSeconds = Json::asInt(Json::field(json, "retryAfterSeconds"), 15);
  grant.grantId = Json::stringOrNull(Json::field(json, "grantId"));
  const nlohmann::json &expires = Json::field(json, "expiresAt");
  // A missing or unparsable date leaves expiresAt empty, which isUsable treats as a grant without
  // an expiry.
  if (expires.is_string())
    if (auto parsed = Json::tryParseDate(QString::fromStdString(expires.get<std::string>())))
      grant.expiresAt = parsed->toLocalTime();
  return grant;
}

bool DisplayAdGrant::isUsable(const QDateTime &now) const {
  return allowed && grantId && !grantId->isEmpty() && (!expiresAt || *expiresAt > now);
}

std::chrono::seconds DisplayAdGrant::retryDelay() const {
  // The lower bound keeps a refusal with 0 or a negative delay from being retried at once; 7200
  // becomes 3600.
  return std::chrono::seconds(std::clamp<qint64>(retryAfterSeconds, 1, 3600));
}

double bannerMaxHeight(double width) {
  // Finiteness is tested first because clamping NaN would return NaN. A width of 360 gives 60, 180
  // gives 30 raised to 40, and 1200 gives 200 cut to 140.
  const double w = std::isfinite(width) ? std::clamp(width, 1.0, 1200.0) : 1.0;
  return std::clamp(w / 6.0, 40.0, 140.0);
}

double reportedBannerHeight(const EncodableValue &arguments, double screenWidth) {
  double height = 0;
  if (const auto *map = arguments.getIf<EncodableMap>()) {
    const auto it = map->find("heightDp");
    if (it != map->end())
      if (const auto real = encodableReal(it->second)) height = *real;
  }
  // On a screen 408 wide, 360 remains and the maximum is 60, so a reported 90 becomes 60 and a
  // reported 12 becomes 40. The maximum is at least 40, which keeps the bounds of the last clamp
  // in order.
  const double maximum = bannerMaxHeight(std::clamp(screenWidth - 48.0, 1.0, 1200.0));
  if (!std::isfinite(height) || height <= 0) return 0;
  return std::clamp(height, 40.0, maximum);
}

DisplayImpressionReport DisplayImpressionReport::fromArguments(const EncodableValue &arguments) {
  static const EncodableMap none;
  const auto *found = arguments.getIf<EncodableMap>();
  const EncodableMap &map = found ? *found : none;
  DisplayImpressionReport report;
  const auto ecpm = map.find("ecpm");
  if (ecpm != map.end()) {
    std::optional<double> value = encodableReal(ecpm->second);
    if (const auto *text = ecpm->second.getIf<std::string>()) value = Json::parseDouble(QString::fromStdString(*text));
    // A negative or non-finite price is left out, while 0 is kept as a real value. Halves round
    // away from zero, so 12.5 becomes 13.
    if (value && std::isfinite(*value) && *value >= 0) report.ecpmCents = qint64(std::llround(*value));
  }
  report.adPlatform = trimmedTextOf(map, "adPlatform");
  report.requestId = trimmedTextOf(map, "requestId");
  return report;
}

DisplayAdTimings DisplayAdTimings::of(const RemoteConfig &config) {
  DisplayAdTimings timings;
  // The arguments after the key are fallback, minimum and maximum. The fallbacks repeat the
  // struct's own defaults, which the slot uses when the timings can't be read, so change both
  // together.
  timings.firstShow = clampedSeconds(config, "ads.display.firstShowSeconds", 3, 0, 60);
  timings.carousel = clampedSeconds(config, "ads.display.carouselSeconds", 30, 5, 600);
  timings.reload = clampedSeconds(config, "ads.display.reloadSeconds", 30, 5, 600);
  timings.failureRetry = clampedSeconds(config, "ads.display.failureRetrySeconds", 30, 5, 300);
  return timings;
}

}  // namespace ovra
