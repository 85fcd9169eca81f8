/*
 * Turns the check-in status into the days, rewards and texts shown to the user, and a check-in's
 * answer into a notice. The label and chest texts rebuild the cycle from the status, so they agree
 * with the card.
 */
#include "app/growth/domain/welfare/check_in_cycle.h"

#include <QStringList>

#include <algorithm>

namespace ovra {

CheckInCycle CheckInCycle::of(const CheckInStatus &status) {
  const std::vector<int> &ladder = status.rules.ladder;
  CheckInCycle cycle;
  cycle.length = ladder.empty() ? 7 : int(ladder.size());
  // Keeps the day inside the cycle: with seven steps, day 0 becomes 1 and day 9 becomes 7.
  cycle.today = std::clamp(status.cycleDay, 1, cycle.length);
  // Days count from 1 and the ladder from 0; without a ladder all seven days give 0.
  const auto rewardOf = [&](int day) { return day <= int(ladder.size()) ? ladder[size_t(day - 1)] : 0; };
  cycle.todayReward = rewardOf(cycle.today);
  for (int day = 1; day <= cycle.length; ++day) {
    // Earlier days count as checked by position alone. On day 3 before checking in, days 1 and 2
    // are checked.
    const bool checked = day < cycle.today || (day == cycle.today && status.todayChecked);
    cycle.days.push_back({day, day == cycle.today, day == cycle.length, rewardOf(day), checked});
  }
  return cycle;
}

QString checkInButtonLabel(const CheckInStatus &status) {
  if (status.todayChecked) return QStringLiteral("今天已签 · 明天再来");
  const int reward = CheckInCycle::of(status).todayReward;
  return reward >= 1 ? QStringLiteral("签到领 +%1 晶石").arg(reward) : QStringLiteral("签到");
}

QString checkInChestNote(const CheckInStatus &status) {
  if (status.rules.chestAmount <= 0) return {};
  return QStringLiteral("第 %1 天领宝箱 %2").arg(CheckInCycle::of(status).length).arg(status.rules.chestAmount);
}

WelfareNotice checkInSuccessNotice(const CheckInResult &r) {
  const QString streak = QStringLiteral("连续签到 %1 天").arg(r.continuousDays);
  // An award of 10 with a bonus of 2 and no chest gives 12, and the text names only the streak and
  // the bonus.
  const int total = r.crystalAwarded + r.chestAwardedCrystal + r.bonusCrystal;
  if (total < 1) {
    if (r.dailyCapReached)
      return {QStringLiteral("今日晶石已领满"), QStringLiteral("明天再来"), WelfareNoticeKind::info, 0};
    return {QStringLiteral("签到成功"), streak, WelfareNoticeKind::info, 0};
  }
  QStringList parts{streak};
  if (r.chestAwardedCrystal >= 1) parts << QStringLiteral("含连签宝箱 +%1").arg(r.chestAwardedCrystal);
  if (r.bonusCrystal > 0) parts << QStringLiteral("等级加成 +%1").arg(r.bonusCrystal);
  if (r.dailyCapReached) parts << QStringLiteral("今日晶石额度已领满");
  return {QStringLiteral("签到成功"), parts.join(QStringLiteral(" · ")), WelfareNoticeKind::reward, total};
}

}  // namespace ovra
