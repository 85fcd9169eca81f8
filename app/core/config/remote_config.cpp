/*
 * Builds configuration snapshots from three origins and reads typed values out of them. A remote
 * answer is laid over the defaults, a cached payload is taken as stored, and the bundled snapshot
 * is the defaults alone. The values sit behind a shared pointer to const, so copies of a snapshot
 * share one table without locking or deep copies. The getters go through find(), which looks up a
 * dotted key as one flat name, not as a path.
 */
#include "app/core/config/remote_config.h"

#include <cmath>
#include <limits>

#include "app/core/clock.h"
#include "app/core/config/config_errors.h"
#include "app/core/config/remote_config_defaults.h"
#include "app/core/json.h"

namespace ovra {

namespace {

// The version of an answer or payload: the first readable of the given members.
std::optional<qint64> readVersion(const nlohmann::json &object, std::initializer_list<const char *> keys) {
  if (!object.is_object()) return std::nullopt;
  for (const char *key : keys) {
    const auto it = object.find(key);
    // The first member that is present and not null decides, even if it cannot be read:
    // {"schemaVersion": [], "version": 4} does not go on to 4.
    if (it != object.end() && !it->is_null()) return RemoteConfig::coerceInt(*it);
  }
  return std::nullopt;
}

}  // namespace

RemoteConfig::RemoteConfig(qint64 version, std::shared_ptr<const Json> values, QDateTime publishedAt,
                           ConfigSource source)
    : m_version(version), m_values(std::move(values)), m_publishedAt(std::move(publishedAt)), m_source(source) {}

RemoteConfig RemoteConfig::bundled(const Clock &clock) {
  // Built once and shared by all bundled snapshots; only the publication time differs between
  // them.
  static const auto shared = std::make_shared<const Json>(RemoteConfigDefaults::values());
  return RemoteConfig(0, shared, clock.nowLocal(), ConfigSource::bundled);
}

RemoteConfig RemoteConfig::bundled() { return bundled(Clock::system()); }

RemoteConfig RemoteConfig::fromResponse(const nlohmann::json &answer, const Clock &clock) {
  // The first of these members that is present and not null decides; only an object is taken as the
  // values, anything else makes the whole answer the values object.
  const nlohmann::json *values = &answer;
  if (answer.is_object()) {
    for (const char *member : {"values", "config", "configs"}) {
      const auto it = answer.find(member);
      if (it != answer.end() && !it->is_null()) {
        if (it->is_object()) values = &*it;
        // Stops even when the member is not an object: with {"values": 5, "config": {...}} the
        // whole answer is overlaid, and "config" becomes an ordinary key.
        break;
      }
    }
  }
  auto merged = std::make_shared<Json>(RemoteConfigDefaults::values());
  if (values->is_object()) {
    // The overlay is one level deep. An array or object replaces the default whole, and a null
    // replaces it too, so the getters then use the caller's fallback and not the built-in value.
    // Keys without a default are appended.
    for (const auto &[key, value] : values->items()) (*merged)[key] = Json(value);
  }
  std::optional<qint64> version = readVersion(answer, {"schemaVersion", "version"});
  // Second chance for a version placed among the values: {"values": {"schemaVersion": 7}} gives 7.
  // When the answer itself is the values object, it has already been searched.
  if (!version && values != &answer) version = readVersion(*values, {"schemaVersion"});
  return RemoteConfig(version.value_or(0), std::move(merged), clock.nowLocal(), ConfigSource::remote);
}

RemoteConfig RemoteConfig::fromResponse(const nlohmann::json &answer) { return fromResponse(answer, Clock::system()); }

RemoteConfig RemoteConfig::fromCache(const nlohmann::json &payload, const Clock &clock) {
  std::shared_ptr<const Json> values;
  const auto valuesIt = payload.is_object() ? payload.find("values") : payload.end();
  // An empty "values" object is kept empty; the defaults step in only when the member is missing
  // or not an object.
  if (payload.is_object() && valuesIt != payload.end() && valuesIt->is_object())
    values = std::make_shared<const Json>(Json(*valuesIt));
  else
    values = std::make_shared<const Json>(RemoteConfigDefaults::values());

  QDateTime publishedAt;
  if (payload.is_object()) {
    const auto it = payload.find("publishedAt");
    if (it != payload.end() && !it->is_null()) {
      const QString text =
          it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
      publishedAt = QDateTime::fromString(text, Qt::ISODateWithMs);
    }
  }
  // Covers a missing, null or unparsable time, so publishedAt is valid in the snapshot.
  if (!publishedAt.isValid()) publishedAt = clock.nowLocal();
  const qint64 version = readVersion(payload, {"schemaVersion", "version"}).value_or(0);
  return RemoteConfig(version, std::move(values), publishedAt, ConfigSource::cache);
}

RemoteConfig RemoteConfig::fromCache(const nlohmann::json &payload) { return fromCache(payload, Clock::system()); }

// The member names must match those fromCache() reads. The time is written in UTC with
// milliseconds, so a changed local time zone does not shift it on reload.
RemoteConfig::Json RemoteConfig::toCacheJson() const {
  Json cache = Json::object();
  cache["schemaVersion"] = m_version;
  cache["publishedAt"] = m_publishedAt.toUTC().toString(Qt::ISODateWithMs).toStdString();
  cache["values"] = *m_values;
  return cache;
}

// The pointer leads into the shared table and must not outlive the last snapshot holding it. A key
// stored as JSON null is found, so contains() is true for it.
const RemoteConfig::Json *RemoteConfig::find(const QString &key) const {
  const auto it = m_values->find(key.toStdString());
  return it == m_values->end() ? nullptr : &*it;
}

std::optional<RemoteConfig::Json> RemoteConfig::operator[](const QString &key) const {
  const Json *value = find(key);
  return value ? std::optional<Json>(*value) : std::nullopt;
}

bool RemoteConfig::contains(const QString &key) const { return find(key) != nullptr; }

qint64 RemoteConfig::getInt(const QString &key, std::optional<qint64> fallback) const {
  const Json *value = find(key);
  const std::optional<qint64> coerced = value ? coerceInt(*value) : std::nullopt;
  // A missing key and an unusable value are treated alike: the fallback if given, otherwise an
  // error that carries the raw value, or null for a missing key.
  if (coerced) return *coerced;
  if (fallback) return *fallback;
  throw configMissingError(key, value ? *value : Json());
}

bool RemoteConfig::getBool(const QString &key, std::optional<bool> fallback) const {
  const Json *value = find(key);
  if (value) {
    if (value->is_boolean()) return value->get<bool>();
    // Any nonzero number is true, so 2 and 0.5 both count.
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) {
      // " YES " becomes "yes" and is true; a word outside the two lists, such as "on", goes to the
      // fallback.
      const QString text = QString::fromStdString(value->get<std::string>()).trimmed().toLower();
      if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes")) return true;
      if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no")) return false;
    }
  }
  if (fallback) return *fallback;
  throw configMissingError(key, value ? *value : Json());
}

QString RemoteConfig::getString(const QString &key, const QString &fallback) const {
  const Json *value = find(key);
  if (!value || value->is_null()) return fallback;
  // Values that are not strings are returned as JSON text: 12 gives "12" and true gives "true". An
  // empty text counts as unset.
  const QString text =
      value->is_string() ? QString::fromStdString(value->get<std::string>()) : QString::fromStdString(value->dump());
  return text.isEmpty() ? fallback : text;
}

double RemoteConfig::getDouble(const QString &key, double fallback) const {
  const Json *value = find(key);
  if (!value) return fallback;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    // The app's one lenient decimal reader: no group separators, no "NaN" or "inf".
    return ovra::Json::parseDouble(QString::fromStdString(value->get<std::string>()).trimmed()).value_or(fallback);
  }
  // Booleans, nulls, arrays and objects are not converted.
  return fallback;
}

std::vector<RemoteConfig::Json> RemoteConfig::getObjectList(const QString &key) const {
  std::vector<Json> objects;
  const Json *value = find(key);
  if (!value || !value->is_array()) return objects;
  for (const auto &element : *value) {
    // Other elements are skipped and the order is kept: [{...}, 3, {...}] yields two objects. The
    // caller cannot tell a missing key from an empty list.
    if (element.is_object()) objects.push_back(element);
  }
  return objects;
}

QString RemoteConfig::toString() const {
  return QStringLiteral("RemoteConfig(version: %1, source: %2, keys: %3)")
      .arg(m_version)
      .arg(configSourceName(m_source))
      .arg(m_values->size());
}

}  // namespace ovra
