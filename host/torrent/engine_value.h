#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace ovra {

// The engine core speaks plain values so it needs neither Qt nor the channel layer; the channel host
// converts them one to one (int32 and int64 stay apart, as on the wire).
struct EngineValue;
using EngineList = std::vector<EngineValue>;
using EngineMap = std::map<std::string, EngineValue>;

struct EngineValue {
  using Variant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, EngineList, EngineMap>;

  EngineValue() = default;
  EngineValue(bool b) : v(b) {}
  EngineValue(int32_t i) : v(i) {}
  EngineValue(int64_t i) : v(i) {}
  EngineValue(double d) : v(d) {}
  EngineValue(std::string s) : v(std::in_place_type<std::string>, std::move(s)) {}
  EngineValue(const char *s) : v(std::in_place_type<std::string>, s) {}
  EngineValue(EngineList l) : v(std::in_place_type<EngineList>, std::move(l)) {}
  EngineValue(EngineMap m) : v(std::in_place_type<EngineMap>, std::move(m)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(v); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
  template <class T>
  const T *getIf() const {
    return std::get_if<T>(&v);
  }
  template <class T>
  const T &get() const {
    return std::get<T>(v);
  }

  bool operator==(const EngineValue &other) const { return v == other.v; }

  Variant v;
};

}  // namespace ovra
