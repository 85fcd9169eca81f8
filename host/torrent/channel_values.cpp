/*
 * Translates values between the channel's type and the engine's type by visiting whichever
 * alternative is held and building a fresh tree in the other type. Lists and maps recurse element
 * by element, so the stack used grows with the nesting of the value. What is left over is handed
 * straight to the target's constructor.
 */
#include "host/torrent/channel_values.h"

#include <type_traits>

namespace ovra {

EncodableValue toEncodable(const EngineValue &value) {
  return std::visit(
      [](const auto &v) -> EncodableValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, EngineList>) {
          EncodableList out;
          out.reserve(v.size());
          for (const auto &item : v) out.push_back(toEncodable(item));
          return out;
        } else if constexpr (std::is_same_v<T, EngineMap>) {
          EncodableMap out;
          for (const auto &[key, item] : v) out.emplace(key, toEncodable(item));
          return out;
        } else {
          return EncodableValue(v);
        }
      },
      value.v);
}

EngineValue toEngineValue(const EncodableValue &value) {
  return std::visit(
      [](const auto &v) -> EngineValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, EncodableList>) {
          EngineList out;
          out.reserve(v.size());
          for (const auto &item : v) out.push_back(toEngineValue(item));
          return out;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          EngineMap out;
          for (const auto &[key, item] : v) out.emplace(key, toEngineValue(item));
          return out;
        } else if constexpr (std::is_same_v<T, std::monostate>) {
          // Null has no payload to hand over, so the channel's empty alternative is matched by
          // type and becomes a default-built engine value.
          return EngineValue();
        } else {
          return EngineValue(v);
        }
      },
      value.variant());
}

}  // namespace ovra
