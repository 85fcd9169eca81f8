/*
 * Copies tier, expiry and source without checking status or end, so an ended VIP membership still
 * hints vip.
 */
#include "app/account/domain/rights/membership_hint.h"

namespace ovra {

std::optional<MembershipHint> MembershipHint::fromMembership(const std::optional<Membership> &membership) {
  if (!membership) return std::nullopt;
  return MembershipHint{membership->tier == MembershipTier::vip, membership->expireAt, membership->source};
}

}  // namespace ovra
