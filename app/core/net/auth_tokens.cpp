/*
 * Reads an access token, a refresh token and an expiry from a JSON answer whose key spelling and
 * nesting may vary. fromJson first lists the objects to search, then takes each field from the
 * first usable match, so the fields may come from different levels. toJson writes a form that
 * fromJson can read back.
 */
#include "app/core/net/auth_tokens.h"

#include <cmath>
#include <vector>

#include "app/core/net/json_int.h"

namespace ovra {

namespace {

// The pointers refer into answer and must not outlive it. An answer that is not an object gives an
// empty list, which leaves all token fields at their defaults.
std::vector<const nlohmann::json *> tokenCandidates(const nlohmann::json &answer) {
  std::vector<const nlohmann::json *> candidates;
  if (!answer.is_object()) return candidates;
  candidates.push_back(&answer);
  const auto nested = answer.find("tokens");
  if (nested != answer.end() && nested->is_object()) candidates.push_back(&*nested);
  return candidates;
}

QString textForm(const nlohmann::json &value) {
  if (value.is_null()) return {};
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// All spellings are tried on one level before the next, and an empty or null value does not count
// as found: {"token": "", "tokens": {"accessToken": "b"}} gives "b".
QString firstToken(const std::vector<const nlohmann::json *> &candidates, std::initializer_list<const char *> keys) {
  for (const auto *candidate : candidates) {
    for (const char *key : keys) {
      const auto it = candidate->find(key);
      if (it == candidate->end()) continue;
      const QString text = textForm(*it);
      if (!text.isEmpty()) return text;
    }
  }
  return {};
}

std::optional<qint64> expiryOf(const nlohmann::json &value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return coerceJsonInt(value);
}

}  // namespace

AuthTokens AuthTokens::fromJson(const nlohmann::json &answer) {
  const auto candidates = tokenCandidates(answer);
  AuthTokens tokens;
  tokens.accessToken = firstToken(candidates, {"accessToken", "access_token", "token"});
  tokens.refreshToken = firstToken(candidates, {"refreshToken", "refresh_token"});
  for (const auto *candidate : candidates) {
    for (const char *key : {"expiresIn", "expires_in"}) {
      const auto it = candidate->find(key);
      if (it == candidate->end()) continue;
      // An unreadable value does not end the search: "expiresIn": "soon" beside "expires_in": 3600
      // gives 3600.
      if (const auto seconds = expiryOf(*it)) {
        tokens.expiresIn = seconds;
        return tokens;
      }
    }
  }
  return tokens;
}

nlohmann::ordered_json AuthTokens::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["accessToken"] = accessToken.toStdString();
  json["refreshToken"] = refreshToken.toStdString();
  json["expiresIn"] = expiresIn ? nlohmann::ordered_json(*expiresIn) : nlohmann::ordered_json();
  return json;
}

QString AuthTokens::toString() const {
  const auto flag = [](bool present) { return present ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("AuthTokens(access: ") + flag(!accessToken.isEmpty()) + QStringLiteral(", refresh: ") +
         flag(!refreshToken.isEmpty()) + QStringLiteral(")");
}

}  // namespace ovra
