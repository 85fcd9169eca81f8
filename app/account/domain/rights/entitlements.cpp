/*
 * Builds placeholder entitlements from a membership hint and renders entitlements as one line of
 * text. The text gives the summed capacity and leaves out expiry, source and synced.
 */
#include "app/account/domain/rights/entitlements.h"

#include "app/account/domain/rights/membership_hint.h"

namespace ovra {

QString Entitlements::toString() const {
  return QStringLiteral("Entitlements(tier: ") + nameOf(tier) + QStringLiteral(", capacity: ") +
         QString::number(totalCapacityBytes()) + QStringLiteral(", concurrency: ") + QString::number(concurrency) +
         QStringLiteral(", accelerationCards: ") + QString::number(accelerationCards) + QLatin1Char(')');
}

Entitlements Entitlements::fromHint(const MembershipHint &hint) {
  Entitlements entitlements;
  entitlements.tier = hint.vip ? MembershipTier::vip : MembershipTier::free;
  entitlements.membershipExpireAt = hint.expireAt;
  entitlements.membershipSource = hint.source;
  // Figures the hint lacks keep their zero defaults; a concurrency of 0 means no cap.
  entitlements.synced = false;
  return entitlements;
}

}  // namespace ovra
