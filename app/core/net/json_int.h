#pragma once

#include <QtGlobal>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace ovra {

namespace json_int_detail {
std::optional<qint64> fromText(const std::string &text);
std::optional<qint64> fromDouble(double value);
}  // namespace json_int_detail

// A JSON value read leniently as a 64-bit integer: integers unchanged, other numbers truncated toward
// zero, texts trimmed and parsed (optional sign, "0x" for hexadecimal); anything else gives none.
template <typename J>
std::optional<qint64> coerceJsonInt(const J &value) {
  if (value.is_number_unsigned()) {
    const auto u = value.template get<std::uint64_t>();
    if (u > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(u);
  }
  if (value.is_number_integer()) return value.template get<qint64>();
  if (value.is_number_float()) return json_int_detail::fromDouble(value.template get<double>());
  if (value.is_string()) return json_int_detail::fromText(value.template get<std::string>());
  return std::nullopt;
}

}  // namespace ovra
