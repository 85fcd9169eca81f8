#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "embedding/embedding_export.h"

namespace ovra {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Keys are texts only: every map that crosses a channel is a record of named fields.
using EncodableMap = std::map<std::string, EncodableValue>;

namespace embedding_detail {
using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, EncodableList, EncodableMap>;
}

// One value that can cross a channel. int32 and int64 are distinct alternatives and stay distinct through
// the codec, so a receiver can tell a 32-bit count from a 64-bit byte size.
class OVRA_EMBEDDING_API EncodableValue : public embedding_detail::EncodableVariant {
 public:
  using Variant = embedding_detail::EncodableVariant;

  EncodableValue() = default;
  EncodableValue(std::monostate) {}
  EncodableValue(bool v) : Variant(v) {}
  EncodableValue(int32_t v) : Variant(v) {}
  EncodableValue(int64_t v) : Variant(v) {}
  EncodableValue(double v) : Variant(v) {}
  // qint64 is long long while int64_t is long on this platform; without this, Qt sizes and times would be
  // ambiguous between the alternatives.
  template <typename T, std::enable_if_t<std::is_same_v<T, long long> && !std::is_same_v<long long, int64_t>, int> = 0>
  EncodableValue(T v) : Variant(static_cast<int64_t>(v)) {}
  EncodableValue(std::string v) : Variant(std::move(v)) {}
  // Without this a string literal would silently become a bool.
  EncodableValue(const char *v) : Variant(std::string(v ? v : "")) {}
  EncodableValue(EncodableList v) : Variant(std::move(v)) {}
  EncodableValue(EncodableMap v) : Variant(std::move(v)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(*this);
  }
  // Throws std::bad_variant_access when the value holds another type.
  template <typename T>
  const T &get() const {
    return std::get<T>(*this);
  }
  template <typename T>
  T &get() {
    return std::get<T>(*this);
  }
  template <typename T>
  const T *getIf() const {
    return std::get_if<T>(this);
  }
  template <typename T>
  T *getIf() {
    return std::get_if<T>(this);
  }

  // Either integer width as int64; nullptr-free convenience for readers that accept both.
  bool isInteger() const { return is<int32_t>() || is<int64_t>(); }
  int64_t integerValue() const { return is<int32_t>() ? int64_t(get<int32_t>()) : get<int64_t>(); }

  // Looks up a key when this value is a map; null (a shared null value) otherwise or when absent.
  const EncodableValue &operator[](const std::string &key) const;

  const Variant &variant() const { return *this; }

  friend bool operator==(const EncodableValue &a, const EncodableValue &b) {
    return static_cast<const Variant &>(a) == static_cast<const Variant &>(b);
  }
  friend bool operator!=(const EncodableValue &a, const EncodableValue &b) { return !(a == b); }
};

// A short readable form for logs and test failures (maps and lists expanded, strings quoted).
OVRA_EMBEDDING_API std::string toDebugString(const EncodableValue &value);
// Lets test frameworks print values readably.
OVRA_EMBEDDING_API void PrintTo(const EncodableValue &value, std::ostream *os);

}  // namespace ovra
