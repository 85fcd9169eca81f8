#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace ovra {

// The deepest nesting of lists and objects accepted in JSON that comes from outside the process (service
// answers, cached configuration, stored files, model packages). The service's deepest answer nests about
// six levels; a deeper document is refused before anything of it is built, because copying or comparing
// a value recurses once per level and a few hundred thousand levels overflow the stack.
inline constexpr int kMaxJsonDepth = 256;

// Whether the lists and objects of a JSON text nest at most maxDepth levels (a lone scalar is level 0,
// "[]" level 1). Brackets inside strings do not count. Says nothing about whether the text is JSON.
bool jsonDepthWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// JSON text from outside: the value, or a discarded value when the text is not JSON or nests deeper
// than kMaxJsonDepth.
template <class J = nlohmann::json>
J decodeJson(std::string_view text) {
  if (!jsonDepthWithin(text)) return J(J::value_t::discarded);
  return J::parse(text.begin(), text.end(), nullptr, false);
}

// As decodeJson, but a text that is not JSON or nests too deep throws the JSON library's parse error,
// so callers that catch it treat both alike.
template <class J = nlohmann::json>
J decodeJsonOrThrow(std::string_view text) {
  if (!jsonDepthWithin(text))
    throw J::parse_error::create(101, 0, "JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels",
                                 nullptr);
  return J::parse(text.begin(), text.end());
}

}  // namespace ovra
