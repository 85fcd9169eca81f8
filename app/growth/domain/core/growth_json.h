#pragma once
// Whole numbers in the growth and crystal answers: read as Json reads them (numbers, numeric text), then
// kept within int, so an out-of-range value saturates instead of wrapping to a wrong sign.

#include "app/core/json.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace ovra::growthjson {

inline std::optional<int> intOrNone(const nlohmann::json &value) {
  const std::optional<qint64> n = Json::intOrNull(value);
  if (!n) return std::nullopt;
  return int(std::clamp<qint64>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

inline int intOf(const nlohmann::json &value, int fallback = 0) { return intOrNone(value).value_or(fallback); }

}  // namespace ovra::growthjson
