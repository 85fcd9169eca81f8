#pragma once
// The rights in force for the user, as at most four cards: membership, acceleration, capacity and
// concurrency. A pure computation over the service's statements.

#include "app/growth/domain/crystals/speed_stone_records.h"
#include "app/growth/domain/crystals/welfare_overview.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace ovra {

struct ActiveBenefit {
  QString kind;  // "VIP", "ACCELERATE", "CAPACITY" or "CONCURRENT"
  QString title;
  QString value;
  std::optional<QString> remaining;
  std::optional<QString> note;

  bool operator==(const ActiveBenefit &) const = default;
};

std::vector<ActiveBenefit> buildActiveBenefits(const OverviewEntitlement &entitlement,
                                               const EntitlementSummary &summary, int maxConcurrentTasks,
                                               const QDateTime &now = QDateTime::currentDateTimeUtc());

QString formatBenefitValue(const EntitlementBenefit &benefit);
std::optional<QString> formatRemainingSeconds(const EntitlementBenefit *benefit);
std::optional<QString> formatRemainingUntil(const std::optional<QDateTime> &time, const QDateTime &now);
QString formatMinutes(qint64 minutes);

// The card's extra line: the remaining time and the note, those present, joined with " · ".
QString activeBenefitExtraLine(const ActiveBenefit &benefit);

}  // namespace ovra
