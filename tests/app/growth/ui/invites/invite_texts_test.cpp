// The texts of the invites page: rule steps, record stages and the code card's choice of code, link and
// hint.
#include "app/growth/ui/invites/invite_texts.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Steps are counted from 1 as on the page, so step 5 is index 4. A step outside the list throws.
QString ruleText(const InviteOverview &overview, int step) {
  return inviteRuleSteps(overview).at(std::size_t(step - 1)).text;
}

TEST(InviteTexts, ruleStepsFollowTheRules) {
  InviteOverview overview;
  // Only these two values are set. The other numbers in the texts below, such as 7 days, 3 days
  // and 30 minutes, are the defaults of the rules, so changing a default breaks this test.
  overview.rewardFirstCrystal = 50;
  overview.dailyLimit = 20;
  EXPECT_EQ(ruleText(overview, 5), QStringLiteral("同设备、设备复用、异常行为会被拦截，不发放奖励。"));
  EXPECT_EQ(ruleText(overview, 4),
            QStringLiteral("7 天内活跃 3 天、累计使用 30 分钟，并产生真实解析、下载或播放行为，再到账 0 晶石。"));
  EXPECT_EQ(ruleText(overview, 3), QStringLiteral("有效邀请通过后到账 50 晶石；每天最多结算 20 位好友。"));
  EXPECT_EQ(ruleText(overview, 2),
            QStringLiteral("完成登录和设备绑定，并从注册起满 30 分钟后自动复核；之后的解析、下载、播放都会计入留存。"));

  // The IP check adds its words to step 5, and dropping the device requirement takes the binding
  // out of step 2.
  overview.rules.ipCheck = true;
  overview.rules.requireDevice = false;
  EXPECT_EQ(ruleText(overview, 5), QStringLiteral("同设备、同 IP、设备复用、异常行为会被拦截，不发放奖励。"));
  EXPECT_TRUE(ruleText(overview, 2).startsWith(QStringLiteral("完成登录，并从注册起满 30 分钟")));
  // Seconds are rounded up to whole minutes: 1801 is 30 minutes and one second and reads as 31,
  // while 60 stays 1 and 0 stays 0.
  for (const auto &[seconds, minutes] : {std::pair{1801, "31"}, {0, "0"}, {60, "1"}}) {
    overview.rules.retentionActiveSeconds = seconds;
    EXPECT_TRUE(ruleText(overview, 4).contains(QStringLiteral("累计使用 %1 分钟").arg(QString::fromLatin1(minutes))))
        << seconds;
  }
}

TEST(InviteTexts, recordStages) {
  InviteRules rules;
  Invite invite;
  // A default invite has the status of a friend who is bound but not yet reviewed.
  EXPECT_EQ(inviteRecordStage(invite, rules), QStringLiteral("好友已绑定，完成登录和设备绑定并满 30 分钟后自动复核。"));
  rules.requireDevice = false;
  EXPECT_EQ(inviteRecordStage(invite, rules), QStringLiteral("好友已绑定，完成登录并满 30 分钟后自动复核。"));
  invite.status = InviteStatus::qualified;
  invite.rewardFirstCrystal = 50;
  // Without a due time the short text is used, and the amount is left out although it is already
  // set.
  EXPECT_EQ(inviteRecordStage(invite, rules), QStringLiteral("首笔奖励已到账，等待留存考核。"));
  // Built in local time and stored as UTC, so the expected 09:05 holds in any time zone and shows
  // that the text converts back.
  const QDateTime due(QDate(2026, 12, 20), QTime(9, 5), Qt::LocalTime);
  invite.retentionDueAt = due.toUTC();
  // No final full stop after the time.
  EXPECT_EQ(inviteRecordStage(invite, rules), QStringLiteral("首笔 50 晶石已到账 · 留存考核至 2026-12-20 09:05"));
  EXPECT_EQ(inviteStatusLabel(InviteStatus::rejected), QStringLiteral("未通过"));
  EXPECT_EQ(inviteStatusTone(InviteStatus::qualified), StatusTone::needsAction);
}

TEST(InviteTexts, theCodeCardPicksItsCodeLinkAndHint) {
  InviteOverview withoutCode;
  // The buttons need both a code and a link, while the hint depends on the link alone. The second
  // row therefore has the normal hint but no buttons.
  struct Case {
    const InviteOverview *overview;
    std::optional<InviteCodeInfo> info;
    const char *code;
    bool buttons;
    const char *hint;
  } cases[] = {
      {&withoutCode, InviteCodeInfo{QStringLiteral("K9X2"), QString()}, "K9X2", false,
       "邀请链接暂不可用，请稍后重试。"},
      {&withoutCode, InviteCodeInfo{QString(), QStringLiteral("https://web.orvane.test/i/K9X2")}, "", false,
       "好友扫码下载安装后，登录即自动绑定邀请码；奖励由服务端自动发放。"},
      {&withoutCode, std::nullopt, "", false, "邀请链接暂不可用，请稍后重试。"},
  };
  for (const Case &c : cases) {
    const InviteCodeShown shown = inviteCodeShown(c.overview, c.info);
    EXPECT_EQ(shown.code, QString::fromUtf8(c.code));
    EXPECT_EQ(shown.showButtons(), c.buttons);
    EXPECT_EQ(shown.hint(), QString::fromUtf8(c.hint));
  }
  InviteOverview own;
  own.inviteCode = QStringLiteral("MINE01");
  const InviteCodeShown shown =
      inviteCodeShown(&own, InviteCodeInfo{QStringLiteral("K9X2"), QStringLiteral("https://x/i/K9X2")});
  // The overview's own code wins over the one that comes with the link, and the link still counts
  // for the buttons.
  EXPECT_EQ(shown.code, QStringLiteral("MINE01"));
  EXPECT_TRUE(shown.showButtons());
}

TEST(InviteTexts, statisticsRows) {
  InviteOverview overview;
  overview.total = 12345;
  overview.rewardFirstCrystal = 50;
  const auto rows = inviteStatRows(overview);
  // Fatal, because the last row is read by its index 10 below.
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0].second, QStringLiteral("12345 人"));  // no grouping
  EXPECT_EQ(rows[5], std::make_pair(QStringLiteral("首次到账"), QStringLiteral("50 晶石 / 人")));
  EXPECT_EQ(rows[10].first, QStringLiteral("每日邀请上限"));
}

}  // namespace
}  // namespace ovra
