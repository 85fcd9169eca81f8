/*
 * Turns growth task records into what the welfare widgets show: icons, tones, texts, the action
 * behind a button and the notice after a claim. Task types are compared in upper case throughout,
 * and chests are told apart by their suffix before other rules apply. taskStatusLine builds on
 * downloadRewardNote, taskGoLabel on taskGoAction and inviteRewardLine on findInviteRewardRule, so
 * a text and the rule behind it agree. The chest and newbie functions gather their figures in one
 * pass over the caller's list and return copies.
 */
#include "app/growth/ui/welfare/task_presentation.h"

#include "app/core/user_messages.h"

#include <algorithm>
#include <array>

namespace ovra {

namespace {

QString upperType(const GrowthTask &task) { return task.type.toUpper(); }

QString crystalsText(int n) { return QStringLiteral("+%1 晶石").arg(n); }

}  // namespace

bool isChestTask(const GrowthTask &task) { return upperType(task).endsWith(QStringLiteral("_CHEST")); }

AppIconRef taskIconFor(const GrowthTask &task) {
  // Tested before the types, so every chest has the ticket, whatever stands before the suffix.
  if (isChestTask(task)) return AppIconRef::line("ticket-percent");
  const QString type = upperType(task);
  if (type == u"DAILY_LOGIN") return AppIconRef::line("rocket");
  if (type == u"CHECK_IN" || type == u"WEEKLY_DOWNLOAD") return AppIconRef::line("calendar-check");
  if (type == u"INVITE_FRIEND") return AppIconRef::line("user-plus");
  if (type == u"DOWNLOAD") return AppIconRef::line("download");
  if (type == u"FIRST_PARSE") return AppIconRef::line("search");
  if (type == u"RETURN") return AppIconRef::line("rotate-ccw");
  if (type == u"VIP_DAILY") return AppIconRef::brandIcon("gem");
  return AppIconRef::line("circle-check");
}

V3Tone::Value taskToneFor(const GrowthTask &task) {
  // Being done outweighs the group: a claimed or completed weekly task is green, not teal.
  if (task.claimed || task.status == GrowthTaskStatus::completed) return V3Tone::green;
  switch (task.group) {
    case GrowthTaskGroup::daily:
      return V3Tone::blue;
    case GrowthTaskGroup::newbie:
      return V3Tone::purple;
    case GrowthTaskGroup::weekly:
      return V3Tone::teal;
    case GrowthTaskGroup::periodic:
      return V3Tone::orange;
  }
  return V3Tone::blue;
}

double taskProgressFraction(const GrowthTask &task) {
  // Without a target there is nothing to divide by, so only the status decides between empty and
  // full.
  if (task.target < 1) return task.status == GrowthTaskStatus::completed ? 1.0 : 0.0;
  // 3 of 5 gives 0.6; 7 of 5 is held at 1.0.
  return std::clamp(double(task.progress) / double(task.target), 0.0, 1.0);
}

std::optional<QString> downloadRewardNote(const GrowthTask &task, const SpeedStoneRules *rules) {
  // Only the exact type DOWNLOAD has this note; WEEKLY_DOWNLOAD doesn't. Null rules or a reward of
  // 0 or less give none.
  if (upperType(task) != u"DOWNLOAD" || !rules || rules->downloadReward <= 0) return std::nullopt;
  return QStringLiteral("每次 +%1").arg(rules->downloadReward);
}

TaskStatusLine taskStatusLine(const GrowthTask &task, const SpeedStoneRules *rules) {
  TaskStatusLine line;
  // Claimed comes before completed, as a task can be both and must then no longer read as
  // claimable.
  if (task.claimed) {
    line.text = task.period == GrowthTaskPeriod::daily ? QStringLiteral("已完成 · 明天再来")
                                                       : QStringLiteral("已完成 · 奖励已到账");
    return line;
  }
  if (task.status == GrowthTaskStatus::completed) {
    line.text = QStringLiteral("已完成 · 可领取");
    line.wholeLineAmber = true;
    return line;
  }
  const QString progress = QStringLiteral("%1/%2").arg(task.progress).arg(task.target);
  const int n = task.displayCrystal;
  // A download task pays per download and again at the end, hence two lines. At 2 of 5 with 3 per
  // download and 20 crystals the first reads "2/5 · 每次 +3" and the second "完成再领 +20 晶石".
  if (const auto note = downloadRewardNote(task, rules)) {
    line.text = progress + QStringLiteral(" · ") + *note;
    if (n > 0) {
      line.secondText = QStringLiteral("完成再领 ");
      line.secondAmber = crystalsText(n);
    }
  } else if (n < 1) {
    // With no crystals to name, for instance when the reward is of another kind, the progress
    // stands alone.
    line.text = progress;
  } else {
    line.text = progress + QStringLiteral(" · 完成得 ");
    line.amber = crystalsText(n);
  }
  return line;
}

TaskGoAction taskGoAction(const GrowthTask &task) {
  const QString type = upperType(task);
  if (type == u"CHECK_IN") return TaskGoAction::checkIn;
  if (type == u"INVITE_FRIEND") return TaskGoAction::openInvites;
  if (type == u"DOWNLOAD" || type == u"WEEKLY_DOWNLOAD") return TaskGoAction::switchToTransfer;
  if (type == u"FIRST_PARSE") return TaskGoAction::switchToHome;
  if (type == u"DAILY_LOGIN") return TaskGoAction::reportLaunch;
  // Types without a place to go, chests and VIP_DAILY among them, end here and get an empty label
  // from taskGoLabel.
  return TaskGoAction::none;
}

QString taskGoLabel(const GrowthTask &task) {
  switch (taskGoAction(task)) {
    case TaskGoAction::checkIn:
      return QStringLiteral("去签到");
    case TaskGoAction::openInvites:
      return QStringLiteral("去邀请");
    case TaskGoAction::switchToTransfer:
      return QStringLiteral("去下载");
    case TaskGoAction::switchToHome:
      return QStringLiteral("去解析");
    case TaskGoAction::reportLaunch:
      return QStringLiteral("去完成");
    case TaskGoAction::none:
      break;
  }
  return {};
}

bool hasNothingToClaim(const GrowthTask &task) {
  const GrowthTaskReward &r = task.reward;
  // Capacity counts only with both bytes and days: bytes for 0 days are no reward. One part of at
  // least 1 is enough to make the task worth claiming.
  return task.displayCrystal < 1 && r.growth < 1 && (r.capacityBytes < 1 || r.capacityDays < 1) && r.vipDays < 1;
}

QString taskClaimLabel(const GrowthTask &task) {
  return task.displayCrystal < 1 ? QStringLiteral("领取") : QStringLiteral("领取 +%1").arg(task.displayCrystal);
}

// Gives the first enabled INVITE rule of at least 1, in list order. The pointer leads into
// rules->rewards, so it is valid only while that vector lives unchanged.
const CrystalRewardRule *findInviteRewardRule(const SpeedStoneRules *rules) {
  if (!rules) return nullptr;
  for (const CrystalRewardRule &rule : rules->rewards)
    if (rule.source.toUpper() == u"INVITE" && rule.enabled && rule.amount >= 1) return &rule;
  return nullptr;
}

QString inviteRewardLine(const SpeedStoneRules *rules) {
  if (const CrystalRewardRule *rule = findInviteRewardRule(rules))
    return QStringLiteral("每位真实好友最高 +%1 晶石").arg(rule->amount);
  return QStringLiteral("邀请好友可获得晶石奖励");
}

// Chests, watch-ad and invite tasks are refused even when their group is asked for, so a chest
// shown by its own card doesn't appear again as a row.
bool taskSectionIncludes(const GrowthTask &task, const std::vector<GrowthTaskGroup> &groups) {
  const QString type = upperType(task);
  if (isChestTask(task) || type == u"WATCH_AD" || type == u"INVITE_FRIEND") return false;
  return std::find(groups.begin(), groups.end(), task.group) != groups.end();
}

std::optional<DailyChestFigures> dailyChestFigures(const std::vector<GrowthTask> &tasks) {
  const auto found = std::find_if(tasks.begin(), tasks.end(), [](const GrowthTask &t) {
    return isChestTask(t) && t.group == GrowthTaskGroup::daily;
  });
  if (found == tasks.end()) return std::nullopt;
  DailyChestFigures f;
  f.chest = *found;
  f.target = found->target;
  // A target of 0 or less skips the clamp, whose upper bound must not be below its lower one.
  f.progress = f.target > 0 ? std::clamp(found->progress, 0, f.target) : 0;
  const int reward = found->displayCrystal;
  f.subtitle = reward < 1 ? QStringLiteral("集齐 %1 个每日任务即可开箱").arg(f.target)
                          : QStringLiteral("集齐 %1 个每日任务，开箱领 %2 晶石").arg(f.target).arg(reward);
  QStringList done;
  for (const GrowthTask &t : tasks)
    if (t.group == GrowthTaskGroup::daily && !isChestTask(t) && t.status == GrowthTaskStatus::completed)
      done << t.title;
  const QString sep = QStringLiteral("、");
  // Up to three titles are listed in full. With five done, the first three are followed by "等 5
  // 个": the number is the total, not the two left out.
  if (done.isEmpty())
    f.summary = QStringLiteral("还没有完成的任务");
  else if (done.size() <= 3)
    f.summary = QStringLiteral("已完成：") + done.join(sep);
  else
    f.summary = QStringLiteral("已完成：") + done.mid(0, 3).join(sep) + QStringLiteral(" 等 %1 个").arg(done.size());
  // Taken from the clamped progress: 3 of 5 leaves "还差 2 个", and progress beyond the target leaves
  // 0.
  const int left = f.target - f.progress;
  f.pendingLabel = left < 1 ? QStringLiteral("完成后可开") : QStringLiteral("还差 %1 个").arg(left);
  f.openLabel = reward < 1 ? QStringLiteral("开宝箱") : QStringLiteral("开宝箱 +%1").arg(reward);
  return f;
}

NewbieFigures newbieFigures(const std::vector<GrowthTask> &tasks, int windowDays) {
  NewbieFigures f;
  for (const GrowthTask &t : tasks) {
    if (t.group != GrowthTaskGroup::newbie) continue;
    if (isChestTask(t)) {
      // The first newbie chest is kept; later ones are passed over and never counted as tasks.
      if (!f.chest) f.chest = t;
      continue;
    }
    // done and rows overlap on purpose: a completed task counts as done but keeps its row until
    // claimed. Of five tasks with two claimed and one completed, done is 3, total 5, and three
    // rows remain.
    ++f.total;
    if (t.claimed || t.status == GrowthTaskStatus::completed) ++f.done;
    if (!t.claimed) f.rows.push_back(t);
  }
  // Needs at least one ordinary newbie task, and something left to do: an unclaimed row or an
  // unclaimed chest.
  f.visible = f.total > 0 && !(f.rows.empty() && (!f.chest || f.chest->claimed));
  if (!f.chest || f.chest->displayCrystal < 1)
    f.line = QStringLiteral("%1 天内完成全部新手任务").arg(windowDays);
  else
    f.line = QStringLiteral("%1 天内全部完成，额外奖励 %2 晶石").arg(windowDays).arg(f.chest->displayCrystal);
  if (f.chest) {
    // The inner max keeps the clamp's bounds in order when the chest has a negative target.
    const int left = std::clamp(f.chest->target - f.chest->progress, 0, std::max(0, f.chest->target));
    f.chestPending = QStringLiteral("再完成 %1 个").arg(left);
  }
  return f;
}

WelfareNotice claimSuccessNotice(const GrowthTask &task, const TaskClaimResult &r) {
  // A repeated claim is answered as info with amount 0, so no crystals are shown as newly gained.
  if (r.alreadyClaimed) return {QStringLiteral("这份奖励已经领过了"), QString(), WelfareNoticeKind::info, 0};
  QStringList lines{task.title};
  if (r.bonusCrystal >= 1) lines << QStringLiteral("等级加成 +%1").arg(r.bonusCrystal);
  if (r.growth > 0) lines << QStringLiteral("成长值 +%1").arg(r.growth);
  if (r.vipDays > 0) lines << QStringLiteral("VIP +%1 天").arg(r.vipDays);
  if (r.dailyCapReached) lines << QStringLiteral("今日晶石额度已领满");
  const QString joined = lines.join(QStringLiteral(" · "));
  const int amount = r.grantedCrystal + r.bonusCrystal;
  // The order matters: 10 granted and 2 bonus give a reward notice of 12 even when the daily cap
  // was reached, with the cap named among the lines. Only a claim that brought no crystals because
  // of the cap drops the lines for the last text.
  if (amount >= 1) return {QStringLiteral("领取成功"), joined, WelfareNoticeKind::reward, amount};
  if (!r.dailyCapReached) return {QStringLiteral("领取成功"), joined, WelfareNoticeKind::info, 0};
  return {QStringLiteral("今日晶石已领满"), QStringLiteral("明天再来"), WelfareNoticeKind::info, 0};
}

QString taskClaimErrorMessage(const AppError &error) {
  static const std::array<std::pair<const char *, const char *>, 4> kTexts{{
      {"TASK_NOT_COMPLETED", "还有任务没完成，完成后就能领"},
      {"TASK_EXPIRED", "这个任务已经结束了"},
      {"TASK_VIP_ONLY", "开通会员后即可领取"},
      {"TASK_NOT_FOUND", "这个任务已经下线了"},
  }};
  // Only an ApiError that carries a server code is looked up, by exact match; other errors and
  // unknown codes fall through to the usual text.
  if (const auto *api = dynamic_cast<const ApiError *>(&error); api && api->serverCode()) {
    for (const auto &[code, text] : kTexts)
      if (*api->serverCode() == QLatin1String(code)) return QString::fromUtf8(text);
  }
  return userMessageFor(error);
}

}  // namespace ovra
