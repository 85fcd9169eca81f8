#pragma once

#include "app/core/json.h"

#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <optional>

#include <nlohmann/json.hpp>

// Small readers and writers shared by the account's records. The service names a field in camelCase or
// snake_case; a key holding null counts as missing.
namespace ovra::record_json {

// The value of the first of `keys` that is present and not null; a shared null otherwise.
inline const nlohmann::json &firstPresent(const nlohmann::json &object, std::initializer_list<const char *> keys) {
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  for (const char *key : keys) {
    const auto it = object.find(key);
    if (it != object.end() && !it->is_null()) return *it;
  }
  return kNull;
}

inline std::optional<QDateTime> utcDate(const nlohmann::json &value) {
  std::optional<QDateTime> date = Json::dateOrNull(value);
  if (date) date = date->toUTC();
  return date;
}

inline QDateTime utcDateOrEpoch(const nlohmann::json &value) {
  return utcDate(value).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
}

inline nlohmann::ordered_json textOrNull(const std::optional<QString> &text) {
  return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json();
}

inline nlohmann::ordered_json isoOrNull(const std::optional<QDateTime> &time) {
  return textOrNull(Json::isoUtcOrNull(time));
}

inline std::optional<QDateTime> utcOrNull(const std::optional<QDateTime> &time) {
  return time ? std::optional<QDateTime>(time->toUTC()) : std::nullopt;
}

inline QString isoText(const std::optional<QDateTime> &time) {
  return Json::isoUtcOrNull(time).value_or(QStringLiteral("null"));
}

}  // namespace ovra::record_json
