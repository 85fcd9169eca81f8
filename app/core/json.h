#pragma once

#include "app/core/json_qt.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace ovra {

// Lenient readers of decoded JSON values (nlohmann::json or ordered_json). The service may send a field
// as a number or as text, under a camelCase or a snake_case key, or not at all: none of these readers
// ever throws, they give none or the fallback.
class Json {
 public:
  // The value under camelKey, else under snakeKey when the first is missing or null; a shared null
  // when neither is there or obj is not an object.
  template <class J>
  static const J &field(const J &obj, std::string_view camelKey, std::string_view snakeKey = {});

  // An integer as is; another number rounded to the nearest integer (halves away from zero); a text
  // trimmed and parsed as an integer (optional sign, "0x" for hexadecimal); a boolean 1 or 0.
  template <class J>
  static std::optional<qint64> intOrNull(const J &v);
  template <class J>
  static qint64 asInt(const J &v, qint64 fallback = 0) {
    return intOrNull(v).value_or(fallback);
  }

  // A number as a real; a text trimmed and parsed as a decimal real.
  template <class J>
  static std::optional<double> doubleOrNull(const J &v);
  template <class J>
  static double asDouble(const J &v, double fallback = 0) {
    return doubleOrNull(v).value_or(fallback);
  }

  // The value's text form (1.0 stays "1.0", true is "true"); an empty text gives none. Blanks are kept.
  template <class J>
  static std::optional<QString> stringOrNull(const J &v);
  template <class J>
  static QString asString(const J &v, const QString &fallback = QString()) {
    return stringOrNull(v).value_or(fallback);
  }

  // A boolean as is; a number true unless 0; a text trimmed and lower-cased: "true", "1", "yes" or
  // "false", "0", "no"; anything else the fallback.
  template <class J>
  static bool asBool(const J &v, bool fallback = false);

  // A JSON object as is, else an empty object.
  template <class J>
  static J asMapOrEmpty(const J &v) {
    return v.is_object() ? v : J::object();
  }
  // A JSON object as is, else none.
  template <class J>
  static std::optional<J> mapOrNull(const J &v) {
    return v.is_object() ? std::optional<J>(v) : std::nullopt;
  }
  // The objects of a list, in order; other elements dropped.
  template <class J>
  static std::vector<J> mapList(const J &v);
  // A list: stringOrNull of each element, nones dropped. A non-empty text: its comma-separated pieces,
  // trimmed, empty pieces dropped.
  template <class J>
  static QStringList stringList(const J &v);
  // A list: numbers truncated, other elements' text forms parsed as integers (not trimmed), failures
  // dropped.
  template <class J>
  static std::vector<qint64> intList(const J &v);

  // A date-time in UTC: a number is milliseconds since 1970 (UTC); a text is ISO-8601 (without a zone
  // it counts as local time), else an integer of milliseconds.
  template <class J>
  static std::optional<QDateTime> dateOrNull(const J &v);
  // dateOrNull, else the fallback, else 1970-01-01T00:00:00Z (never the current time).
  template <class J>
  static QDateTime dateOrEpoch(const J &v, const std::optional<QDateTime> &fallback = std::nullopt) {
    if (auto d = dateOrNull(v)) {
      return *d;
    }
    return fallback ? *fallback : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  }
  // The name other parts use for dateOrEpoch.
  template <class J>
  static QDateTime asDateOrNow(const J &v, const std::optional<QDateTime> &fallback = std::nullopt) {
    return dateOrEpoch(v, fallback);
  }

  // An ISO-8601 date or date-time (also the compact forms, 20261214 and 20261214T201927), else none.
  static std::optional<QDateTime> tryParseDate(const QString &text);
  // The instant in UTC as ISO-8601 with milliseconds and "Z": 2026-12-14T12:19:27.123Z.
  static std::optional<QString> isoUtcOrNull(const std::optional<QDateTime> &time);

  // Shared helpers of the templates above.
  static std::optional<qint64> parseInt(const QString &text);
  static std::optional<double> parseDouble(const QString &text);
  static std::optional<qint64> roundToInt(double value);
  static std::optional<QDateTime> dateFromMillis(qint64 ms);
};

// The parsed URI, or none when the text is not a valid URI.
std::optional<QUrl> tryParseUri(const QString &text);

// ---- template definitions ----

template <class J>
const J &Json::field(const J &obj, std::string_view camelKey, std::string_view snakeKey) {
  static const J kNull;
  if (!obj.is_object()) {
    return kNull;
  }
  auto it = obj.find(std::string(camelKey));
  if (it != obj.end() && !it->is_null()) {
    return *it;
  }
  if (!snakeKey.empty()) {
    it = obj.find(std::string(snakeKey));
    if (it != obj.end()) {
      return *it;
    }
  }
  return kNull;
}

template <class J>
std::optional<qint64> Json::intOrNull(const J &v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.template get<std::uint64_t>();
      return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::nullopt : std::optional<qint64>(qint64(u));
    }
    return v.template get<std::int64_t>();
  }
  if (v.is_number_float()) {
    return roundToInt(v.template get<double>());
  }
  if (v.is_string()) {
    return parseInt(QString::fromStdString(v.template get<std::string>()).trimmed());
  }
  if (v.is_boolean()) {
    return v.template get<bool>() ? 1 : 0;
  }
  return std::nullopt;
}

template <class J>
std::optional<double> Json::doubleOrNull(const J &v) {
  if (v.is_number()) {
    return v.template get<double>();
  }
  if (v.is_string()) {
    return parseDouble(QString::fromStdString(v.template get<std::string>()).trimmed());
  }
  return std::nullopt;
}

template <class J>
std::optional<QString> Json::stringOrNull(const J &v) {
  if (v.is_null() || v.is_discarded()) {
    return std::nullopt;
  }
  QString text;
  if (v.is_string()) {
    text = QString::fromStdString(v.template get<std::string>());
  } else {
    // Numbers and booleans as JSON writes them (1.0 stays 1.0); lists and objects as JSON text.
    text = QString::fromStdString(v.dump());
  }
  if (text.isEmpty()) {
    return std::nullopt;
  }
  return text;
}

template <class J>
bool Json::asBool(const J &v, bool fallback) {
  if (v.is_boolean()) {
    return v.template get<bool>();
  }
  if (v.is_number()) {
    return v.template get<double>() != 0;
  }
  if (v.is_string()) {
    const QString text = QString::fromStdString(v.template get<std::string>()).trimmed().toLower();
    if (text == u"true" || text == u"1" || text == u"yes") {
      return true;
    }
    if (text == u"false" || text == u"0" || text == u"no") {
      return false;
    }
  }
  return fallback;
}

template <class J>
std::vector<J> Json::mapList(const J &v) {
  std::vector<J> out;
  if (v.is_array()) {
    for (const auto &item : v) {
      if (item.is_object()) {
        out.push_back(item);
      }
    }
  }
  return out;
}

template <class J>
QStringList Json::stringList(const J &v) {
  QStringList out;
  if (v.is_array()) {
    for (const auto &item : v) {
      if (auto text = stringOrNull(item)) {
        out.push_back(*text);
      }
    }
  } else if (v.is_string()) {
    const QString text = QString::fromStdString(v.template get<std::string>());
    for (const QString &piece : text.split(u',')) {
      const QString trimmed = piece.trimmed();
      if (!trimmed.isEmpty()) {
        out.push_back(trimmed);
      }
    }
  }
  return out;
}

template <class J>
std::vector<qint64> Json::intList(const J &v) {
  std::vector<qint64> out;
  if (!v.is_array()) {
    return out;
  }
  for (const auto &item : v) {
    if (item.is_number_integer()) {
      out.push_back(item.template get<std::int64_t>());
    } else if (item.is_number_float()) {
      const double d = item.template get<double>();
      if (std::isfinite(d) && std::abs(d) < 9.2e18) {
        out.push_back(qint64(std::trunc(d)));
      }
    } else if (auto text = stringOrNull(item)) {
      if (auto parsed = parseInt(*text)) {
        out.push_back(*parsed);
      }
    }
  }
  return out;
}

template <class J>
std::optional<QDateTime> Json::dateOrNull(const J &v) {
  if (v.is_null() || v.is_discarded()) {
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    return dateFromMillis(v.template get<std::int64_t>());
  }
  if (v.is_number_float()) {
    const double d = v.template get<double>();
    if (!std::isfinite(d) || std::abs(d) > 8.64e15) {
      return std::nullopt;
    }
    return dateFromMillis(qint64(std::trunc(d)));
  }
  const QString text = stringOrNull(v).value_or(QString()).trimmed();
  if (text.isEmpty()) {
    return std::nullopt;
  }
  if (auto parsed = tryParseDate(text)) {
    return parsed->toUTC();
  }
  if (auto ms = parseInt(text)) {
    return dateFromMillis(*ms);
  }
  return std::nullopt;
}

}  // namespace ovra
