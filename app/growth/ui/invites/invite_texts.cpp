/*
 * Turns invite records into the labels, sentences and tones that the invite views display. The
 * functions keep no state and touch no widget; amounts, limits and periods come from the records,
 * so a changed rule alters the wording without an edit here. Functions that depend on a status
 * switch over it and fall back to an empty text or a neutral tone after the switch.
 */
#include "app/growth/ui/invites/invite_texts.h"

#include "app/core/format.h"

namespace ovra {

namespace {

// Plain digits without grouping, whatever the locale: 12000 stays "12000".
QString num(qint64 n) { return QString::number(n); }

// Whole minutes of a duration in seconds, rounded up.
qint64 minutesUp(qint64 seconds) { return seconds >= 0 ? (seconds + 59) / 60 : seconds / 60; }

// Follows directly on "完成登录" in two sentences, so it has no space or punctuation of its own, and
// an empty result still leaves a whole sentence.
QString deviceClause(const InviteRules &rules) {
  return rules.requireDevice ? QStringLiteral("和设备绑定") : QString();
}

}  // namespace

QString formatInviteTime(const QDateTime &time) {
  // The clock part is in the viewer's time zone, on a 24-hour clock with leading zeros.
  const QDateTime local = time.toLocalTime();
  return Format::date(time) + u' ' + local.toString(QStringLiteral("HH:mm"));
}

std::vector<std::pair<QString, QString>> inviteStatRows(const InviteOverview &o) {
  // The units begin with a space, so 12 reads as "12 人".
  const QString people = QStringLiteral(" 人");
  const QString crystals = QStringLiteral(" 晶石");
  // Order matters: the first five rows count people by stage, and a row added among them would
  // shift the divider that follows the fifth. The total per friend is the record's own figure, not
  // a sum made here.
  return {
      {QStringLiteral("累计邀请"), num(o.total) + people},
      {QStringLiteral("等待有效使用"), num(o.pending) + people},
      {QStringLiteral("首笔已发、等待留存"), num(o.qualified) + people},
      {QStringLiteral("两笔已完成"), num(o.rewarded) + people},
      {QStringLiteral("已驳回"), num(o.rejected) + people},
      {QStringLiteral("首次到账"), num(o.rewardFirstCrystal) + QStringLiteral(" 晶石 / 人")},
      {QStringLiteral("留存到账"), num(o.rewardRetentionCrystal) + QStringLiteral(" 晶石 / 人")},
      {QStringLiteral("每位好友合计"), num(o.rewardTotalCrystal) + crystals},
      {QStringLiteral("已到账晶石"), num(o.earnedCrystal) + crystals},
      {QStringLiteral("待留存晶石"), num(o.pendingRetentionCrystal) + crystals},
      {QStringLiteral("每日邀请上限"), num(o.dailyLimit) + people},
  };
}

std::vector<InviteRuleStepText> inviteRuleSteps(const InviteOverview &o) {
  const InviteRules &r = o.rules;
  // The IP check is named only when the rules turn it on: "同设备、同 IP、设备复用、异常行为" with it, and the
  // same list without "同 IP" otherwise.
  QStringList flags{QStringLiteral("同设备")};
  if (r.ipCheck) flags << QStringLiteral("同 IP");
  flags << QStringLiteral("设备复用") << QStringLiteral("异常行为");
  // Minimum usage is already in minutes, but retention use is in seconds and is rounded up, so 60
  // seconds read as 1 minute and 61 as 2. The daily limit and both amounts come from the overview,
  // the rest from its rules.
  return {
      {QStringLiteral("绑定邀请关系"), QStringLiteral("好友在注册后 ") + num(r.bindMaxAgeMinutes) +
                                           QStringLiteral(" 分钟内通过你的邀请链接或二维码登录，系统自动绑定。")},
      {QStringLiteral("完成有效使用"), QStringLiteral("完成登录") + deviceClause(r) +
                                           QStringLiteral("，并从注册起满 ") + num(r.minUsageMinutes) +
                                           QStringLiteral(" 分钟后自动复核；之后的解析、下载、播放都会计入留存。")},
      {QStringLiteral("首笔自动到账"), QStringLiteral("有效邀请通过后到账 ") + num(o.rewardFirstCrystal) +
                                           QStringLiteral(" 晶石；每天最多结算 ") + num(o.dailyLimit) +
                                           QStringLiteral(" 位好友。")},
      {QStringLiteral("留存再奖励"), num(r.retentionDays) + QStringLiteral(" 天内活跃 ") + num(r.retentionActiveDays) +
                                         QStringLiteral(" 天、累计使用 ") + num(minutesUp(r.retentionActiveSeconds)) +
                                         QStringLiteral(" 分钟，并产生真实解析、下载或播放行为，再到账 ") +
                                         num(o.rewardRetentionCrystal) + QStringLiteral(" 晶石。")},
      {QStringLiteral("风控校验"), flags.join(QStringLiteral("、")) + QStringLiteral("会被拦截，不发放奖励。")},
  };
}

QString inviteRecordStage(const Invite &invite, const InviteRules &rules) {
  // With no default branch, a compiler that checks switches can point out a status added to the
  // enum but not handled here.
  switch (invite.status) {
    case InviteStatus::pending:
      return QStringLiteral("好友已绑定，完成登录") + deviceClause(rules) + QStringLiteral("并满 ") +
             num(rules.minUsageMinutes) + QStringLiteral(" 分钟后自动复核。");
    case InviteStatus::qualified:
      // The due time is optional; without it the line leaves out both the date and the amount.
      if (invite.retentionDueAt)
        return QStringLiteral("首笔 ") + num(invite.rewardFirstCrystal) + QStringLiteral(" 晶石已到账 · 留存考核至 ") +
               formatInviteTime(*invite.retentionDueAt);
      return QStringLiteral("首笔奖励已到账，等待留存考核。");
    case InviteStatus::rewarded:
      return QStringLiteral("两笔邀请奖励均已到账。");
    case InviteStatus::rejected:
      return QStringLiteral("未通过邀请风控或留存考核，不发放后续奖励。");
  }
  return QString();
}

QString inviteStatusLabel(InviteStatus status) {
  switch (status) {
    case InviteStatus::pending:
      return QStringLiteral("等待有效使用");
    case InviteStatus::qualified:
      return QStringLiteral("留存考核中");
    case InviteStatus::rewarded:
      return QStringLiteral("奖励已到账");
    case InviteStatus::rejected:
      return QStringLiteral("未通过");
  }
  return QString();
}

StatusTone::Value inviteStatusTone(InviteStatus status) {
  switch (status) {
    case InviteStatus::pending:
      return StatusTone::inProgress;
    case InviteStatus::qualified:
      return StatusTone::needsAction;
    case InviteStatus::rewarded:
      return StatusTone::settled;
    case InviteStatus::rejected:
      return StatusTone::failed;
  }
  // None of the named statuses maps to this tone, so it marks a value outside the enum.
  return StatusTone::neutral;
}

QString InviteCodeShown::hint() const {
  // Looks at the link alone, while showButtons() needs a code as well: a link without a code gives
  // the normal hint but no buttons.
  return link.isEmpty() ? QStringLiteral("邀请链接暂不可用，请稍后重试。")
                        : QStringLiteral("好友扫码下载安装后，登录即自动绑定邀请码；奖励由服务端自动发放。");
}

InviteCodeShown inviteCodeShown(const InviteOverview *overview, const std::optional<InviteCodeInfo> &info) {
  InviteCodeShown shown;
  // An overview may be present and still hold an empty code; then the fetched one is used, so ""
  // and "K7" give "K7".
  if (overview && !overview->inviteCode.isEmpty())
    shown.code = overview->inviteCode;
  else if (info)
    shown.code = info->code;
  // The link comes from the fetched info even when the code came from the overview, so a code can
  // appear with no link, and the hint then says the link is unavailable.
  if (info) shown.link = info->shareUrl;
  return shown;
}

}  // namespace ovra
