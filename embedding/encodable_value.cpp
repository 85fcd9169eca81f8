/*
 * Looks up map fields and builds the readable text of a value. All text goes into one string that
 * appendDebugString() extends, calling itself for list items and map values. toDebugString() and
 * PrintTo() both rest on that recursion.
 */
#include "embedding/encodable_value.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace ovra {

const EncodableValue &EncodableValue::operator[](const std::string &key) const {
  static const EncodableValue kNull;
  if (const auto *map = getIf<EncodableMap>()) {
    auto it = map->find(key);
    if (it != map->end()) return it->second;
  }
  // The static null outlives the call, so the reference stays valid and lookups chain:
  // value["a"]["b"] is null when "a" is missing.
  return kNull;
}

namespace embedding_detail {

void appendDebugString(const EncodableValue &value, std::string &out) {
  if (value.isNull()) {
    out += "null";
  } else if (const auto *b = value.getIf<bool>()) {
    out += *b ? "true" : "false";
  } else if (const auto *i = value.getIf<int32_t>()) {
    out += std::to_string(*i);
  } else if (const auto *l = value.getIf<int64_t>()) {
    // The suffix keeps the widths apart: 5 is an int32, 5L an int64.
    out += std::to_string(*l) + "L";
  } else if (const auto *d = value.getIf<double>()) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    out += buf;
    // A whole double such as 3.0 prints as "3" and would read as an int32, so it becomes "3.0";
    // 1e+20, inf and nan stay as printed.
    if (std::isfinite(*d) && std::string(buf).find_first_of(".e") == std::string::npos) out += ".0";
  } else if (const auto *s = value.getIf<std::string>()) {
    out += '"';
    out += *s;
    out += '"';
  } else if (const auto *list = value.getIf<EncodableList>()) {
    out += '[';
    for (size_t n = 0; n < list->size(); ++n) {
      if (n) out += ", ";
      appendDebugString((*list)[n], out);
    }
    out += ']';
  } else if (const auto *map = value.getIf<EncodableMap>()) {
    out += '{';
    bool first = true;
    for (const auto &[key, item] : *map) {
      if (!first) out += ", ";
      first = false;
      out += '"' + key + "\": ";
      appendDebugString(item, out);
    }
    out += '}';
  }
}

}  // namespace embedding_detail

std::string toDebugString(const EncodableValue &value) {
  std::string out;
  embedding_detail::appendDebugString(value, out);
  return out;
}

void PrintTo(const EncodableValue &value, std::ostream *os) { *os << toDebugString(value); }

}  // namespace ovra
