#include "app/account/rights/entitlements.h"

namespace ovra {

QString membershipTierName(MembershipTier tier) {
  return tier == MembershipTier::vip ? QStringLiteral("vip") : QStringLiteral("free");
}

QString Entitlements::toString() const {
  return QStringLiteral("Entitlements(tier: ") + membershipTierName(tier) + QStringLiteral(", capacity: ") +
         QString::number(totalCapacityBytes()) + QStringLiteral(", concurrency: ") + QString::number(concurrency) +
         QStringLiteral(", accelerationCards: ") + QString::number(accelerationCards) + QLatin1Char(')');
}

}  // namespace ovra
