/*
 * Adds up the storage a user's resources take and tells whether another one fits. The usage from
 * computeUsage is what check expects as its third argument, and the ratio function turns a
 * finished summary into a value for display.
 */
#include "app/account/domain/rights/capacity_service.h"

#include <QSet>

#include <algorithm>

namespace ovra {

QString CapacityUsage::toString() const {
  return QStringLiteral("CapacityUsage(%1 bytes / %2 resources)").arg(usedBytes).arg(resourceCount);
}

QString CapacitySummary::toString() const {
  return QStringLiteral("CapacitySummary(%1/%2, local: %3)")
      .arg(usage.usedBytes)
      .arg(totalBytes)
      .arg(localDownloadedBytes);
}

double capacityUsageRatio(const CapacitySummary &summary) {
  // A total below one would divide by zero or turn the ratio negative. Usage above the total is
  // capped: 150 of 100 bytes gives 1.0.
  if (summary.totalBytes < 1) return 0;
  return std::clamp(double(summary.usage.usedBytes) / double(summary.totalBytes), 0.0, 1.0);
}

CapacityUsage CapacityService::computeUsage(const std::vector<StoredSize> &resources) const {
  CapacityUsage usage;
  QSet<QString> seen;
  for (const StoredSize &resource : resources) {
    // A removed entry is skipped before its hash is recorded, so a later live entry with the same
    // hash still counts. Hash A removed with 5 bytes, then live with 7 and again with 9, gives 7
    // bytes and one resource.
    if (resource.removed || seen.contains(resource.infoHash)) continue;
    seen.insert(resource.infoHash);
    usage.usedBytes += resource.bytes;
    ++usage.resourceCount;
  }
  return usage;
}

CapacityCheckResult CapacityService::check(qint64 capacityBytes, qint64 incomingBytes,
                                           const CapacityUsage &usage) const {
  // The sum in 128 bits: a hostile size near the 64-bit limit must not wrap round to "fits".
  const __int128 needed = static_cast<__int128>(usage.usedBytes) + incomingBytes;
  // An exact fit is allowed: with 60 used and a capacity of 100, 40 more bytes pass and 41 are
  // rejected.
  const bool allowed = static_cast<__int128>(capacityBytes) >= needed;
  if (!allowed) {
    log_.info(QStringLiteral("capacity check rejected"),
              {{"usage", usage.usedBytes}, {"incoming", incomingBytes}, {"capacity", capacityBytes}});
  }
  return CapacityCheckResult{allowed};
}

}  // namespace ovra
