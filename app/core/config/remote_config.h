#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/config/config_source.h"
#include "app/core/net/json_int.h"

namespace ovra {

class Clock;

// One immutable snapshot of the service's dotted configuration keys. Getters are lenient and take a
// fallback; they never consult the built-in defaults again (a cached snapshot is read back as stored),
// and they do not clamp: each reader clamps to its own range.
class RemoteConfig {
 public:
  using Json = nlohmann::ordered_json;

  static RemoteConfig bundled(const Clock &clock);
  static RemoteConfig bundled();
  // The answer of GET "/config": the built-in defaults overlaid with the answer's values.
  static RemoteConfig fromResponse(const nlohmann::json &answer, const Clock &clock);
  static RemoteConfig fromResponse(const nlohmann::json &answer);
  // The decoded cache payload, taken as it was stored (not merged with the defaults).
  static RemoteConfig fromCache(const nlohmann::json &payload, const Clock &clock);
  static RemoteConfig fromCache(const nlohmann::json &payload);

  Json toCacheJson() const;

  qint64 version() const { return m_version; }
  const Json &values() const { return *m_values; }
  QDateTime publishedAt() const { return m_publishedAt; }
  ConfigSource source() const { return m_source; }

  // The raw value of a key, or none.
  std::optional<Json> operator[](const QString &key) const;
  bool contains(const QString &key) const;

  // Without a fallback, an unusable value raises ConfigError (configMissing).
  qint64 getInt(const QString &key, std::optional<qint64> fallback = std::nullopt) const;
  bool getBool(const QString &key, std::optional<bool> fallback = std::nullopt) const;
  QString getString(const QString &key, const QString &fallback) const;
  double getDouble(const QString &key, double fallback) const;
  std::vector<Json> getObjectList(const QString &key) const;

  // Integers as they are, other numbers truncated toward zero, texts trimmed and parsed (optional sign,
  // "0x" for hexadecimal); anything else gives none.
  template <typename J>
  static std::optional<qint64> coerceInt(const J &value);

  QString toString() const;

 private:
  RemoteConfig(qint64 version, std::shared_ptr<const Json> values, QDateTime publishedAt, ConfigSource source);
  const Json *find(const QString &key) const;

  qint64 m_version = 0;
  std::shared_ptr<const Json> m_values;
  QDateTime m_publishedAt;
  ConfigSource m_source = ConfigSource::bundled;
};

template <typename J>
std::optional<qint64> RemoteConfig::coerceInt(const J &value) {
  return coerceJsonInt(value);
}

}  // namespace ovra
