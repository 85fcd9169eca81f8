/*
 * Reduces a caller's JSON properties to a flat list of key and text pairs that may be stored and
 * sent. Each entry passes the same gates in order: the key must be on the allow-list, the value
 * must be a scalar with a text form, and the trimmed text must have an accepted length and match
 * no privacy pattern. An entry that fails one gate is dropped alone and the rest go on. No state
 * is shared apart from the pattern list, which is compiled on first use.
 */
#include "app/core/analytics/event_properties.h"

#include "app/core/analytics/analytics_catalog.h"

#include "app/core/patterns.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace ovra {

namespace analytics_detail {

constexpr qsizetype kMaxPropertyLength = 512;

// Quoted in ECMAScript form and translated once by the shared pattern compiler, which keeps the
// original engine's rules: ASCII-only case folding and "$" as the very end of the value.
const std::vector<QRegularExpression> &privacyPatterns() {
  // Compiled once, on the first call; C++ makes that initialisation thread-safe, and the returned
  // reference stays valid until program exit.
  static const std::vector<QRegularExpression> compiled = [] {
    const std::vector<patterns::EcmaPattern> sources = {
        {QStringLiteral("magnet:"), true},
        {QStringLiteral("xt=urn"), true},
        {QStringLiteral("https?://"), true},
        {QStringLiteral("[A-Za-z]:\\\\"), false},  // a letter, a colon and one backslash: a drive path
        {QStringLiteral("/(?:storage|sdcard|data|system)/"), true},
        {QStringLiteral("\\.(?:mp4|mkv|avi|mov|rmvb|flv|m2ts|mp3|flac|wav|aac|m4a|srt|ass|ssa|vtt|jpg|jpeg|png|gif|"
                        "zip|rar|7z|txt|pdf|apk)$"),
         true},
    };
    std::vector<QRegularExpression> out;
    for (const auto &source : sources) out.push_back(patterns::compileEcma(source));
    return out;
  }();
  return compiled;
}

// U+FEFF is a format character in Unicode, not white space, so isSpace() alone would leave it in
// place.
bool isTrimmable(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

QString doubleText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  // Zero lies below 1e-6 and would otherwise take the exponent form; the sign bit is read because
  // -0.0 == 0.0.
  if (value == 0.0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
  const double magnitude = std::fabs(value);
  // Large enough for both forms: fixed form stays below 22 integer digits, and small values add
  // only a few zeros before at most 17 significant digits.
  char buffer[64];
  // Plain decimals between 1e-6 and 1e21, exponent form outside; both are the shortest round-trip digits.
  const bool plain = magnitude >= 1e-6 && magnitude < 1e21;
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  if (plain) {
    // 3.0 comes out as "3", so ".0" is added; the text then differs from that of the integer 3.
    if (text.find('.') == std::string::npos) text += ".0";
    return QString::fromStdString(text);
  }
  // "1.5e-07" -> "1.5e-7": the exponent carries no leading zeros.
  const auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  // to_chars writes a sign and at least two exponent digits, so index 0 is the sign. A plus is
  // kept: 1e21 becomes "1e+21".
  const char sign = exponent[0];
  std::string digits = exponent.substr(1);
  while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
  return QString::fromStdString(mantissa + 'e' + sign + digits);
}

}  // namespace analytics_detail

std::optional<QString> propertyValueText(const nlohmann::ordered_json &value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  // Must precede the signed test, which is also true for unsigned numbers: 18446744073709551615
  // read as int64 would turn into -1.
  if (value.is_number_unsigned()) return QString::number(value.get<std::uint64_t>());
  if (value.is_number_integer()) return QString::number(value.get<std::int64_t>());
  if (value.is_number_float()) return analytics_detail::doubleText(value.get<double>());
  return std::nullopt;  // null, arrays, objects, binary
}

// The second loop stops at begin, so a text of blanks alone gives an empty result. Inner blanks
// stay.
QString trimPropertyText(const QString &text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && analytics_detail::isTrimmable(text.at(begin))) ++begin;
  while (end > begin && analytics_detail::isTrimmable(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

// The file-ending pattern is tied to the end of the text, so pass trimmed text: "clip.mp4"
// matches, "clip.mp4 " does not.
bool containsPrivateData(const QString &text) {
  for (const auto &pattern : analytics_detail::privacyPatterns()) {
    if (pattern.match(text).hasMatch()) return true;
  }
  return false;
}

EventPropertyList sanitizeEventProperties(const EventPropertyMap &properties) {
  EventPropertyList cleaned;
  if (!properties.is_object()) return cleaned;
  for (const auto &[key, value] : properties.items()) {
    const QString qkey = QString::fromStdString(key);
    if (!isAllowedPropertyKey(qkey)) continue;
    const auto text = propertyValueText(value);
    if (!text) continue;
    const QString trimmed = trimPropertyText(*text);
    // The length is tested first, so the patterns run on short texts only.
    if (trimmed.isEmpty() || trimmed.size() > analytics_detail::kMaxPropertyLength) continue;
    if (containsPrivateData(trimmed)) continue;
    cleaned.push_back({qkey, trimmed});
  }
  return cleaned;
}

}  // namespace ovra
