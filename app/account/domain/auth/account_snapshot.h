#pragma once

#include "app/account/domain/auth/user.h"
#include "app/account/domain/rights/capacity_pack.h"
#include "app/account/domain/rights/membership.h"
#include "app/core/net/auth_tokens.h"

#include <optional>
#include <vector>

namespace ovra {

// The account as the service states it at sign-in: the user, the membership and the capacity packs.
struct AccountSnapshot {
  User user;
  std::optional<Membership> membership;
  std::vector<CapacityPack> capacityPacks;

  // The user from "user" when that is an object, else from the answer itself; packs from "capacityPacks",
  // else "capacity_packs" when the first is missing or null.
  static AccountSnapshot fromJson(const nlohmann::json &answer);
  nlohmann::ordered_json toJson() const;
  // "AccountSnapshot(u-1, membership: vip, packs: 2)"
  QString toString() const;
};

// The parsed answer of "/auth/login" and "/auth/register".
struct AuthSession {
  AuthTokens tokens;
  AccountSnapshot account;

  static AuthSession fromJson(const nlohmann::json &answer);
  // "AuthSession(user: u-1)"
  QString toString() const;
};

// The answer of "/auth/email-code".
struct EmailCodeRequest {
  bool sent = true;
  qint64 resendAfterSeconds = 60;

  static EmailCodeRequest fromJson(const nlohmann::json &answer);
  // "EmailCodeRequest(sent: true, resendAfterSeconds: 60)"
  QString toString() const;
};

}  // namespace ovra
