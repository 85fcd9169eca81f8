/*
 * Derives the rewarded-ad figures from the rules, today's status and the running flow, then words
 * them for the status line and button. Both texts test the same figures in order, so the first
 * matching state wins.
 */
#include "app/growth/domain/welfare/watch_ad_figures.h"

#include <algorithm>

namespace ovra {

WatchAdFigures WatchAdFigures::of(const SpeedStoneRules *rules, const std::optional<AdRewardStatus> &status,
                                  const WatchAdFlowState &flow) {
  WatchAdFigures f;
  if (rules) f.ladder = rules->adRewardLadder;
  const int length = int(f.ladder.size());
  if (rules && rules->adRewardDailyLimit > 0)
    f.limit = rules->adRewardDailyLimit;
  else if (status)
    f.limit = status->dailyLimit;
  if (length > 0) {
    // A limit below 1 means the whole ladder, and a larger one is cut to it: limit 5 with three
    // steps gives 3.
    if (f.limit < 1) f.limit = length;
    f.limit = std::clamp(f.limit, 0, length);
  }
  f.watched = std::clamp(status ? status->rewarded : 0, 0, std::max(0, f.limit));
  // The watched count doubles as the index of the next step. With ladder 5, 10, 15 and one
  // watched, the next reward is 10.
  f.next = (f.limit - f.watched > 0 && f.watched < length) ? f.ladder[size_t(f.watched)] : 0;
  f.rulesMissing = rules == nullptr;
  f.doneToday = f.limit >= 1 && f.limit - f.watched < 1;
  f.coolingDown = flow.cooldownSeconds > 0;
  // Rules must be present and a positive reward left, with no cooldown or preparation running.
  f.canWatch = !f.rulesMissing && !f.doneToday && f.next >= 1 && !f.coolingDown && !flow.preparing;
  return f;
}

QString watchAdStatusLine(const WatchAdFigures &f, const WatchAdFlowState &flow) {
  // Without a usable limit the progress "watched/limit" would mean nothing, so the loading text is
  // shown.
  if (f.rulesMissing || f.limit < 1) return QStringLiteral("正在读取今日奖励…");
  const QString prefix = QStringLiteral("今日已看 %1/%2").arg(f.watched).arg(f.limit);
  if (f.doneToday) return prefix + QStringLiteral(" · 明天再来");
  if (f.coolingDown) return prefix + QStringLiteral(" · %1 秒后可看下一条").arg(flow.cooldownSeconds);
  if (!flow.preparing) return prefix + QStringLiteral(" · 第 %1 条 +%2").arg(f.watched + 1).arg(f.next);
  return prefix + QStringLiteral(" · 正在准备下一条广告");
}

QString watchAdButtonLabel(const WatchAdFigures &f, const WatchAdFlowState &flow) {
  // Tested first, so a finished day wins even while rules are missing.
  if (f.doneToday) return QStringLiteral("明天再来");
  if (f.rulesMissing) return QStringLiteral("读取中");
  if (f.next > 0 && f.coolingDown) return QStringLiteral("%1 秒后").arg(flow.cooldownSeconds);
  if (f.next > 0 && !flow.preparing) return QStringLiteral("看第 %1 条 +%2").arg(f.watched + 1).arg(f.next);
  if (f.next > 0) return QStringLiteral("准备中");
  return QStringLiteral("暂不可用");
}

// Gives ladder indexes from 0, four to a row: length 6 yields 0 to 3, then 4 and 5. For length 0
// the loop never runs, so the zero divisor is not used.
std::vector<std::vector<int>> watchAdTierRows(int ladderLength) {
  std::vector<std::vector<int>> rows;
  const int perRow = std::min(ladderLength, 4);
  for (int i = 0; i < ladderLength; ++i) {
    if (i % perRow == 0) rows.emplace_back();
    rows.back().push_back(i);
  }
  return rows;
}

}  // namespace ovra
