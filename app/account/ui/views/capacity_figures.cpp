/*
 * Turns raw usage figures into the progress values, pills and percent texts that the capacity
 * widgets display. The functions keep no state; colours come from the theme. visibleProgress() is
 * the base of both ringProgress() and overviewProgress(), which differ only in how they treat an
 * unsynced summary.
 */
#include "app/account/ui/views/capacity_figures.h"

#include "app/core/format.h"
#include "app/shell/ui/theme.h"

#include <algorithm>
#include <cmath>

namespace ovra {

double visibleProgress(qint64 usedBytes, double ratio) {
  // A ratio that is not finite, such as one from dividing by zero, still shows the minimum when
  // something is used. Otherwise 0.005 is raised to 0.04 and 1.3 is cut to 1.
  if (usedBytes <= 0 || !std::isfinite(ratio)) return usedBytes > 0 ? kMinimumVisibleProgress : 0.0;
  return std::clamp(ratio, kMinimumVisibleProgress, 1.0);
}

double ringProgress(qint64 usedBytes, double ratio, bool synced) {
  return synced ? visibleProgress(usedBytes, ratio) : 0.0;
}

CapacityStatePill capacityStatePill(bool synced, double ratio) {
  const CapacityColors &c = appTheme().capacity;
  // Sync is checked first because the ratio says nothing reliable before it. Then the higher limit
  // comes first: 1.0 is full, 0.8 is nearly used up, 0.79 is ample.
  if (!synced) return {QStringLiteral("同步中"), c.syncing, c.syncingFill};
  if (ratio >= 1.0) return {QStringLiteral("容量已满"), c.full, c.fullFill};
  if (ratio >= 0.8) return {QStringLiteral("即将用尽"), c.low, c.lowFill};
  return {QStringLiteral("余量充足"), c.ample, c.ampleFill};
}

QString overviewPercent(const CapacitySummary &summary) {
  return Format::percent(summary.synced ? capacityUsageRatio(summary) : 0.0, 2);
}

double overviewProgress(const CapacitySummary &summary) {
  // Unlike the ring, an unsynced summary with use passes ratio 0 and so gets the 0.04 minimum.
  return visibleProgress(summary.usage.usedBytes, summary.synced ? capacityUsageRatio(summary) : 0.0);
}

// With 10 in total and 12 used the difference is -2, and 0 is returned.
qint64 remainingBytes(qint64 totalBytes, qint64 usedBytes) { return std::max<qint64>(0, totalBytes - usedBytes); }

PackStatusLook packStatusLook(CapacityPackStatus status) {
  switch (status) {
    case CapacityPackStatus::active:
      return {QStringLiteral("生效中"), StatusTone::inProgress};
    case CapacityPackStatus::gracePeriod:
      return {QStringLiteral("缓冲期内"), StatusTone::needsAction};
    case CapacityPackStatus::expired:
      return {QStringLiteral("已到期"), StatusTone::neutral};
    case CapacityPackStatus::refunded:
      return {QStringLiteral("已退款"), StatusTone::neutral};
  }
  // Reached only for a value outside the listed statuses; it looks like an expired pack.
  return {QStringLiteral("已到期"), StatusTone::neutral};
}

QColor capacityAccent(const AppTheme &theme) { return theme.capacity.accent; }

}  // namespace ovra
