#include "app/account/ui/views/capacity_figures.h"

#include "app/core/format.h"

#include <algorithm>
#include <cmath>

namespace ovra {

double visibleProgress(qint64 usedBytes, double ratio)
{
  if (usedBytes <= 0 || !std::isfinite(ratio))
    return usedBytes > 0 ? kMinimumVisibleProgress : 0.0;
  return std::clamp(ratio, kMinimumVisibleProgress, 1.0);
}

double ringProgress(qint64 usedBytes, double ratio, bool synced)
{
  return synced ? visibleProgress(usedBytes, ratio) : 0.0;
}

CapacityStatePill capacityStatePill(bool synced, double ratio)
{
  if (!synced)
    return {QStringLiteral("同步中"), QColor(0x6B, 0x72, 0x80), QColor(0xF0, 0xF1, 0xF3)};
  if (ratio >= 1.0)
    return {QStringLiteral("容量已满"), QColor(0xB4, 0x23, 0x18), QColor(0xFD, 0xEC, 0xEC)};
  if (ratio >= 0.8)
    return {QStringLiteral("即将用尽"), QColor(0x9A, 0x67, 0x00), QColor(0xFF, 0xF4, 0xD6)};
  return {QStringLiteral("余量充足"), QColor(0x41, 0x5C, 0xE8), QColor(0xEE, 0xF2, 0xFF)};
}

QString overviewPercent(const CapacitySummary &summary)
{
  return Format::percent(summary.synced ? capacityUsageRatio(summary) : 0.0, 2);
}

double overviewProgress(const CapacitySummary &summary)
{
  return visibleProgress(summary.usage.usedBytes, summary.synced ? capacityUsageRatio(summary) : 0.0);
}

qint64 remainingBytes(qint64 totalBytes, qint64 usedBytes)
{
  return std::max<qint64>(0, totalBytes - usedBytes);
}

PackStatusLook packStatusLook(CapacityPackStatus status)
{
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
  return {QStringLiteral("已到期"), StatusTone::neutral};
}

QColor capacityAccent(const AppTheme &theme)
{
  return theme.isDark() ? QColor(0x6E, 0x86, 0xFF) : QColor(0x4D, 0x6B, 0xFE);
}

}  // namespace ovra
