/*
 * Turns the overview entitlement and the entitlement summary into display cards, and holds the
 * formatting they share. The summary's benefits are first indexed by type; capacity and
 * concurrency prefer the indexed benefit and fall back to the overview's own numbers. Cards are
 * appended in a fixed order, and a right that is not in force adds none. The current time is
 * passed in, so the same input gives the same cards.
 */
#include "app/growth/domain/crystals/active_benefits.h"

#include "app/core/format.h"

#include <QStringList>

#include <map>

namespace ovra {

namespace {

// No parts gives none rather than an empty text, so a card without a note carries no blank one.
std::optional<QString> joinedNote(const QStringList &parts) {
  if (parts.isEmpty()) return std::nullopt;
  return parts.join(QStringLiteral(" · "));
}

}  // namespace

QString formatMinutes(qint64 minutes) {
  if (minutes < 1) return QStringLiteral("--");
  // Whole days are tested before hours, so 2880 gives "2 天", while 1500 is no multiple of 1440 and
  // gives "25 小时"; 1530 gives "25 小时 30 分钟".
  if (minutes % 1440 == 0) return QStringLiteral("%1 天").arg(minutes / 1440);
  if (minutes < 60) return QStringLiteral("%1 分钟").arg(minutes);
  if (minutes % 60 == 0) return QStringLiteral("%1 小时").arg(minutes / 60);
  return QStringLiteral("%1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

QString formatBenefitValue(const EntitlementBenefit &benefit) {
  // The fraction is cut off, so 1.9 counts as 1.
  const qint64 n = qint64(benefit.value);
  if (benefit.unit == u"MINUTE") return QStringLiteral("%1 分钟").arg(n);
  if (benefit.unit == u"COUNT") return QStringLiteral("+%1 个").arg(n);
  if (benefit.unit == u"BYTE") return QStringLiteral("+") + Format::bytes(n);
  if (benefit.unit == u"DAY") return QStringLiteral("%1 天").arg(n);
  return QString::number(n);
}

std::optional<QString> formatRemainingSeconds(const EntitlementBenefit *benefit) {
  if (!benefit || !benefit->remainingSeconds || *benefit->remainingSeconds <= 0) return std::nullopt;
  // Adding 59 rounds up to whole minutes: 61 seconds become 2 minutes and 1 second becomes 1, so a
  // benefit still running is not shown as "--".
  return QStringLiteral("剩余 ") + formatMinutes((qint64(*benefit->remainingSeconds) + 59) / 60);
}

std::optional<QString> formatRemainingUntil(const std::optional<QDateTime> &time, const QDateTime &now) {
  if (!time) return std::nullopt;
  const qint64 minutes = now.msecsTo(*time) / 60000;  // truncated towards zero
  // Less than a full minute counts as run out: 59 seconds give none, 90 seconds give 1 minute.
  if (minutes <= 0) return std::nullopt;
  return QStringLiteral("剩余 ") + formatMinutes(minutes);
}

std::vector<ActiveBenefit> buildActiveBenefits(const OverviewEntitlement &entitlement,
                                               const EntitlementSummary &summary, int maxConcurrentTasks,
                                               const QDateTime &now) {
  // The pointers lead into summary.benefits, which must stay unchanged while the cards are built.
  std::map<QString, const EntitlementBenefit *> byType;  // a later one of the same type wins
  for (const EntitlementBenefit &benefit : summary.benefits) byType[benefit.type] = &benefit;
  const auto benefitOf = [&](const char *type) -> const EntitlementBenefit * {
    const auto found = byType.find(QString::fromLatin1(type));
    return found == byType.end() ? nullptr : found->second;
  };
  const bool stone = summary.sources.contains(QStringLiteral("SPEED_STONE"));
  std::vector<ActiveBenefit> cards;

  if (summary.vip) {
    // The card stays even when the chosen date is absent or past; just its remaining time is then
    // none.
    const auto until = summary.membershipExpireAt ? summary.membershipExpireAt : entitlement.expire;
    cards.push_back({QStringLiteral("VIP"), QStringLiteral("会员权益"), QStringLiteral("VIP 已生效"),
                     formatRemainingUntil(until, now), std::nullopt});
  }
  if (const EntitlementBenefit *speedUp = benefitOf("SPEED_UP")) {
    cards.push_back({QStringLiteral("ACCELERATE"), QStringLiteral("下载加速"), formatBenefitValue(*speedUp),
                     formatRemainingSeconds(speedUp), std::nullopt});
  }

  const EntitlementBenefit *capacity = benefitOf("CAPACITY");
  // A CAPACITY benefit replaces the overview's pack size, even with the value 0, while the level
  // bonus is added on top in both cases.
  const qint64 pack = capacity ? qint64(capacity->value) : parseByteCount(entitlement.packCapacityBytes);
  const qint64 bonus = parseByteCount(entitlement.levelBonusBytes);
  if (pack + bonus > 0) {
    QStringList note;
    if (pack > 0) note << QStringLiteral("扩容包");
    if (bonus > 0) note << QStringLiteral("等级加成");
    if (stone) note << QStringLiteral("含晶石兑换");
    cards.push_back({QStringLiteral("CAPACITY"), QStringLiteral("容量扩展"),
                     QStringLiteral("+") + Format::bytes(pack + bonus), formatRemainingSeconds(capacity),
                     joinedNote(note)});
  }

  const EntitlementBenefit *concurrency = benefitOf("CONCURRENCY");
  // Here a CONCURRENCY benefit stands for the whole extra; without one, 2 rewarded and 1 from the
  // level make 3.
  const qint64 extra =
      concurrency ? qint64(concurrency->value) : qint64(entitlement.rewardConcurrent) + entitlement.levelTaskBonus;
  if (extra > 0) {
    // A limit below 1 switches the cap check off.
    const bool capped = maxConcurrentTasks >= 1 && summary.concurrent >= maxConcurrentTasks;
    if (capped) {
      cards.push_back({QStringLiteral("CONCURRENT"), QStringLiteral("并发提升"), QStringLiteral("已封顶"), std::nullopt,
                       QStringLiteral("已达上限 %1 个").arg(maxConcurrentTasks)});
    } else {
      QStringList note;
      if (entitlement.rewardConcurrent > 0) note << QStringLiteral("激励广告");
      if (entitlement.levelTaskBonus > 0) note << QStringLiteral("等级加成");
      if (stone) note << QStringLiteral("含晶石兑换");
      cards.push_back({QStringLiteral("CONCURRENT"), QStringLiteral("并发提升"), QStringLiteral("+%1 个").arg(extra),
                       formatRemainingSeconds(concurrency), joinedNote(note)});
    }
  }
  return cards;
}

// With neither part present the line is an empty text.
QString activeBenefitExtraLine(const ActiveBenefit &benefit) {
  QStringList parts;
  if (benefit.remaining) parts << *benefit.remaining;
  if (benefit.note) parts << *benefit.note;
  return parts.join(QStringLiteral(" · "));
}

}  // namespace ovra
