#pragma once

// What the capacity views show of the figures: progress values with their visible minimum, the state
// pill of the ring card, the pack status pill and the percent texts. Kept apart from the widgets so the
// rules read in one place.

#include "app/account/domain/rights/capacity_service.h"
#include "app/account/domain/rights/membership_value_sets.h"
#include "app/shell/ui/tones.h"

#include <QColor>
#include <QString>

namespace ovra {

// Any use shows at least this much of a bar or ring.
inline constexpr double kMinimumVisibleProgress = 0.04;

// Used > 0: the ratio clamped to 0.04..1; otherwise 0.
double visibleProgress(qint64 usedBytes, double ratio);
// The ring card's value: 0 when not synced; else visibleProgress.
double ringProgress(qint64 usedBytes, double ratio, bool synced);

struct CapacityStatePill {
  QString text;
  QColor textColor;
  QColor fill;
};
// By the usage ratio without the visible minimum: "同步中", "容量已满", "即将用尽", "余量充足".
CapacityStatePill capacityStatePill(bool synced, double ratio);

// The overview's figures of a summary: the percent with two decimals (0.00% when not synced) and the
// bar value (the visible minimum as soon as anything is used, even unsynced).
QString overviewPercent(const CapacitySummary &summary);
double overviewProgress(const CapacitySummary &summary);
// Total − used, never below 0.
qint64 remainingBytes(qint64 totalBytes, qint64 usedBytes);

struct PackStatusLook {
  QString text;
  StatusTone::Value tone;
};
PackStatusLook packStatusLook(CapacityPackStatus status);

// The accent of rings and bars.
QColor capacityAccent(const AppTheme &theme);

}  // namespace ovra
