/*
 * Renders the entitlements as one line of text for reading, with the tier by name and the total
 * capacity in plain bytes.
 */
#include "app/account/rights/entitlements.h"

namespace ovra {

QString Entitlements::toString() const {
  return QStringLiteral("Entitlements(tier: ") + nameOf(tier) + QStringLiteral(", capacity: ") +
         QString::number(totalCapacityBytes()) + QStringLiteral(", concurrency: ") + QString::number(concurrency) +
         QStringLiteral(", accelerationCards: ") + QString::number(accelerationCards) + QLatin1Char(')');
}

}  // namespace ovra
