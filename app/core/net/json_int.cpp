/*
 * Converts doubles and texts to 64-bit integers and gives none for whatever does not fit, rather
 * than clamping or wrapping.
 */
#include "app/core/net/json_int.h"

#include <QString>

#include <charconv>
#include <cmath>

namespace ovra::json_int_detail {

std::optional<qint64> fromDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // The lower limit, -2^63, still fits and the upper one, 2^63, does not, so only the upper test
  // includes equality.
  const double truncated = std::trunc(value);
  // Outside the 64-bit range there is no integer to give.
  if (truncated < -9.2233720368547758e18 || truncated >= 9.2233720368547758e18) return std::nullopt;
  return qint64(truncated);
}

std::optional<qint64> fromText(const std::string &raw) {
  const std::string text = QString::fromStdString(raw).trimmed().toStdString();
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  // The prefix needs a digit after it: "-0x10" gives -16, while a bare "0x" is read as decimal,
  // stops at the x and gives none.
  if (text.size() - pos > 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const char *first = text.data() + pos;
  const char *last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, magnitude, base);
  // Leftover characters reject the text, so "12.5" gives none.
  if (ec != std::errc() || end != last) return std::nullopt;
  constexpr std::uint64_t maxPositive = std::uint64_t(std::numeric_limits<qint64>::max());
  if (negative) {
    if (magnitude > maxPositive + 1) return std::nullopt;
    // The lowest value has a magnitude one above the highest, so negating it as qint64 would
    // overflow.
    return magnitude == maxPositive + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
  }
  if (magnitude > maxPositive) return std::nullopt;
  return qint64(magnitude);
}

}  // namespace ovra::json_int_detail
