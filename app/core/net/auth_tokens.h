#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace ovra {

// The token pair as the service answers it. Its text form tells only whether each token is present.
struct AuthTokens {
  QString accessToken;
  QString refreshToken;
  std::optional<qint64> expiresIn;  // seconds; kept, never used for timing

  // Top-level keys win over the same keys inside a nested "tokens" object.
  static AuthTokens fromJson(const nlohmann::json &answer);
  nlohmann::ordered_json toJson() const;
  QString toString() const;
};

}  // namespace ovra
