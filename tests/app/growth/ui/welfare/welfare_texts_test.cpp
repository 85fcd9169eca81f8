/*
 * Checks the pure functions that turn welfare records into what the user reads: check-in cells and
 * notices, task rows and buttons, chest and newbie figures, claim results, and the watch-ad card.
 * No widget or service is involved. Inputs are built by small helpers or parsed from JSON and go
 * straight into the function under test. The expected texts are compared in full, so a change of
 * wording, separator or order fails here.
 */
#include "app/growth/domain/welfare/check_in_cycle.h"
#include "app/growth/domain/welfare/watch_ad_figures.h"
#include "app/growth/ui/welfare/task_presentation.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using J = nlohmann::json;

// The defaults describe a day not yet signed and a ladder without a chest, so a test names only
// what it varies.
CheckInStatus status(std::vector<int> ladder, int cycleDay, bool checked = false, int chest = 0) {
  CheckInStatus s;
  s.rules.ladder = std::move(ladder);
  s.rules.chestAmount = chest;
  s.cycleDay = cycleDay;
  s.todayChecked = checked;
  return s;
}

TEST(CheckInCycleTest, CellsFollowTheLadderAndToday) {
  // With no ladder there are still seven cells, each worth 0, and the button drops the amount.
  const CheckInCycle empty = CheckInCycle::of(status({}, 1));
  ASSERT_EQ(empty.days.size(), 7u);
  for (const CheckInDay &d : empty.days) EXPECT_EQ(d.reward, 0);
  EXPECT_EQ(checkInButtonLabel(status({}, 1)), QStringLiteral("签到"));

  // Cycle day 9 runs past a five-step ladder, so today stays on the last cell, index 4, and the
  // button offers that cell's 5.
  const CheckInCycle beyond = CheckInCycle::of(status({1, 2, 3, 4, 5}, 9));
  EXPECT_EQ(beyond.days.size(), 5u);
  EXPECT_TRUE(beyond.days[4].isToday);
  EXPECT_EQ(checkInButtonLabel(status({1, 2, 3, 4, 5}, 9)), QStringLiteral("签到领 +5 晶石"));
  EXPECT_TRUE(CheckInCycle::of(status({3, 4}, 0)).days[0].isToday);  // day 0 counts as day 1

  // Day 3 of 4, already signed: days 1 to 3 are ticked and day 3 is today. The chest flag sits on
  // the last day only, whose reward stays the ladder's 10, since the chest's 40 is not added to
  // the cell.
  const CheckInCycle checked = CheckInCycle::of(status({5, 5, 10, 10}, 3, true, 40));
  const std::vector<CheckInDay> expected = {
      {1, false, false, 5, true}, {2, false, false, 5, true}, {3, true, false, 10, true}, {4, false, true, 10, false}};
  EXPECT_EQ(checked.days, expected);
  EXPECT_EQ(checkInButtonLabel(status({5}, 1, true)), QStringLiteral("今天已签 · 明天再来"));
  EXPECT_EQ(checkInChestNote(status({5, 5, 10, 10}, 3, false, 40)), QStringLiteral("第 4 天领宝箱 40"));
  EXPECT_TRUE(checkInChestNote(status({5}, 1)).isEmpty());
}

TEST(CheckInCycleTest, TheNoticeSumsTheAnswer) {
  // The amount is the sum of the parts: 10 for the day, 30 from the chest and 2 of level bonus
  // give 42. The subtitle names only the extras.
  const WelfareNotice reward = checkInSuccessNotice({7, 10, 30, 2, false});
  EXPECT_EQ(reward,
            (WelfareNotice{QStringLiteral("签到成功"), QStringLiteral("连续签到 7 天 · 含连签宝箱 +30 · 等级加成 +2"),
                           WelfareNoticeKind::reward, 42}));
  // The cap flag replaces the whole notice only when nothing was granted. With 0 granted and no
  // cap the streak line stays, and with 5 granted the cap is just appended to it.
  EXPECT_EQ(checkInSuccessNotice({3, 0, 0, 0, true}),
            (WelfareNotice{QStringLiteral("今日晶石已领满"), QStringLiteral("明天再来"), WelfareNoticeKind::info, 0}));
  EXPECT_EQ(checkInSuccessNotice({3, 0, 0, 0, false}).subtitle, QStringLiteral("连续签到 3 天"));
  EXPECT_EQ(checkInSuccessNotice({1, 5, 0, 0, true}).subtitle, QStringLiteral("连续签到 1 天 · 今日晶石额度已领满"));
}

// Fields left out of the JSON take fromJson's defaults, and the tests lean on them: a task with no
// progress or target reads 0/1.
GrowthTask task(J json) { return GrowthTask::fromJson(json); }

TEST(TaskPresentationTest, RowsPickIconsTonesAndStatusLines) {
  SpeedStoneRules rules;
  rules.downloadReward = 2;
  struct Case {
    J json;
    const char *icon;
    V3Tone::Value tone;
    TaskStatusLine line;
  };
  // Types match in either case. The tone is green once a task is completed or claimed, and
  // otherwise follows the group: blue when none is given, purple for newbie, teal for weekly. For
  // a claimed task the period picks the ending, so "once" says the reward has arrived and the
  // default says to come back tomorrow.
  const std::vector<Case> cases = {
      {{{"type", "daily_chest"}}, "ticket-percent", V3Tone::blue, {QStringLiteral("0/1")}},
      {{{"type", "DOWNLOAD"}, {"progress", 1}, {"target", 3}, {"displayCrystal", 10}},
       "download",
       V3Tone::blue,
       {QStringLiteral("1/3 · 每次 +2"), {}, false, QStringLiteral("完成再领 "), QStringLiteral("+10 晶石")}},
      {{{"type", "FIRST_PARSE"}, {"group", "newbie"}, {"displayCrystal", 5}},
       "search",
       V3Tone::purple,
       {QStringLiteral("0/1 · 完成得 "), QStringLiteral("+5 晶石")}},
      {{{"type", "RETURN"}, {"group", "periodic"}, {"status", "COMPLETED"}},
       "rotate-ccw",
       V3Tone::green,
       {QStringLiteral("已完成 · 可领取"), {}, true}},
      {{{"type", "x"}, {"group", "weekly"}, {"claimed", true}, {"period", "once"}},
       "circle-check",
       V3Tone::green,
       {QStringLiteral("已完成 · 奖励已到账")}},
      {{{"type", "x"}, {"group", "weekly"}}, "circle-check", V3Tone::teal, {QStringLiteral("0/1")}},
      {{{"type", "daily_login"}, {"claimed", true}}, "rocket", V3Tone::green, {QStringLiteral("已完成 · 明天再来")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json.dump());
    const GrowthTask t = task(c.json);
    EXPECT_EQ(taskIconFor(t).nameText(), QString::fromLatin1(c.icon));
    EXPECT_EQ(taskToneFor(t), c.tone);
    EXPECT_EQ(taskStatusLine(t, &rules), c.line);
  }
  EXPECT_TRUE(taskIconFor(task({{"type", "VIP_DAILY"}})).brand);
  // The amount per download comes from the rules, so without them only the count is left.
  EXPECT_EQ(taskStatusLine(task({{"type", "DOWNLOAD"}}), nullptr).text, QStringLiteral("0/1"));
  // A completed task with target 0 is full, with no division by zero. Progress 9 of 4 is held at
  // 1.0, and 1 of 4 gives 0.25.
  EXPECT_EQ(taskProgressFraction(task({{"target", 0}, {"status", "COMPLETED"}})), 1.0);
  EXPECT_EQ(taskProgressFraction(task({{"target", 4}, {"progress", 9}})), 1.0);
  EXPECT_EQ(taskProgressFraction(task({{"target", 4}, {"progress", 1}})), 0.25);
}

TEST(TaskPresentationTest, ButtonsAndSections) {
  EXPECT_EQ(taskGoLabel(task({{"type", "check_in"}})), QStringLiteral("去签到"));
  EXPECT_EQ(taskGoAction(task({{"type", "WEEKLY_DOWNLOAD"}})), TaskGoAction::switchToTransfer);
  EXPECT_EQ(taskGoAction(task({{"type", "VIP_DAILY"}})), TaskGoAction::none);
  EXPECT_TRUE(hasNothingToClaim(task({{"reward", {{"capacityBytes", 5}}}})));  // capacity without days
  EXPECT_FALSE(hasNothingToClaim(task({{"reward", {{"capacityBytes", 5}, {"capacityDays", 1}}}})));
  EXPECT_EQ(taskClaimLabel(task({{"displayCrystal", 3}})), QStringLiteral("领取 +3"));
  const std::vector<GrowthTaskGroup> daily{GrowthTaskGroup::daily};
  // Ads, invitations and the chest stay out of the section even though their group is daily. A
  // download is left out only when its group is another one.
  EXPECT_FALSE(taskSectionIncludes(task({{"type", "WATCH_AD"}}), daily));
  EXPECT_FALSE(taskSectionIncludes(task({{"type", "invite_friend"}}), daily));
  EXPECT_FALSE(taskSectionIncludes(task({{"type", "DAILY_CHEST"}}), daily));
  EXPECT_TRUE(taskSectionIncludes(task({{"type", "DOWNLOAD"}}), daily));
  EXPECT_FALSE(taskSectionIncludes(task({{"type", "DOWNLOAD"}, {"group", "weekly"}}), daily));

  SpeedStoneRules rules;
  // The source matches in any case. The first rule pays 0 and the second is disabled, which leaves
  // the third's 80.
  rules.rewards = {CrystalRewardRule::fromJson({{"source", "invite"}, {"amount", 0}}),
                   CrystalRewardRule::fromJson({{"source", "INVITE"}, {"amount", 50}, {"enabled", false}}),
                   CrystalRewardRule::fromJson({{"source", "Invite"}, {"amount", 80}})};
  EXPECT_EQ(inviteRewardLine(&rules), QStringLiteral("每位真实好友最高 +80 晶石"));
  EXPECT_EQ(inviteRewardLine(nullptr), QStringLiteral("邀请好友可获得晶石奖励"));
}

TEST(TaskPresentationTest, ChestsAndTheNewbieSection) {
  const auto done = [](const char *title) {
    return task({{"title", title}, {"status", "COMPLETED"}, {"type", "DOWNLOAD"}});
  };
  // Progress 7 is held at the target of 5. The summary names the first three finished tasks and
  // then gives the total of 4, without the chest itself.
  std::vector<GrowthTask> tasks = {
      task({{"code", "c"}, {"type", "DAILY_CHEST"}, {"target", 5}, {"progress", 7}, {"displayCrystal", 20}}),
      done("甲"), done("乙"), done("丙"), done("丁")};
  auto chest = dailyChestFigures(tasks);
  ASSERT_TRUE(chest);
  EXPECT_EQ(chest->progress, 5);
  EXPECT_EQ(chest->summary, QStringLiteral("已完成：甲、乙、丙 等 4 个"));
  EXPECT_EQ(chest->openLabel, QStringLiteral("开宝箱 +20"));
  EXPECT_EQ(chest->subtitle, QStringLiteral("集齐 5 个每日任务，开箱领 20 晶石"));
  // Progress comes from the chest's own record and not from the finished tasks in the list: 5 - 3
  // leaves 2 although only one task is done.
  tasks = {task({{"type", "DAILY_CHEST"}, {"target", 5}, {"progress", 3}}), done("甲")};
  chest = dailyChestFigures(tasks);
  EXPECT_EQ(chest->pendingLabel, QStringLiteral("还差 2 个"));
  EXPECT_EQ(chest->summary, QStringLiteral("已完成：甲"));
  EXPECT_FALSE(dailyChestFigures({done("甲")}));

  // The chest is not one of the steps, so the total is 3. Claimed and completed both count as
  // done, which makes 2, and the chest's own 3 - 2 leaves one to go.
  const std::vector<GrowthTask> newbie = {
      task({{"group", "newbie"}, {"type", "CHECK_IN"}, {"claimed", true}}),
      task({{"group", "newbie"}, {"type", "FIRST_PARSE"}, {"status", "COMPLETED"}}),
      task({{"group", "newbie"}, {"type", "INVITE_FRIEND"}}),
      task({{"group", "newbie"}, {"type", "NEWBIE_CHEST"}, {"target", 3}, {"progress", 2}, {"displayCrystal", 60}}),
  };
  const NewbieFigures f = newbieFigures(newbie, 7);
  EXPECT_TRUE(f.visible);
  EXPECT_EQ(f.total, 3);
  EXPECT_EQ(f.done, 2);
  EXPECT_EQ(f.rows.size(), 2u);  // the claimed one only counts
  EXPECT_EQ(f.line, QStringLiteral("7 天内全部完成，额外奖励 60 晶石"));
  EXPECT_EQ(f.chestPending, QStringLiteral("再完成 1 个"));
  EXPECT_EQ(newbieFigures({newbie[0]}, 7).visible, false);  // all claimed and no chest
  // Without a chest there is no extra reward to promise, so the line gives only the days.
  EXPECT_EQ(newbieFigures({newbie[2]}, 5).line, QStringLiteral("5 天内完成全部新手任务"));
}

TEST(TaskPresentationTest, ClaimNoticesAndErrors) {
  const GrowthTask t = task({{"title", "完成 1 个下载"}});
  EXPECT_EQ(claimSuccessNotice(t, TaskClaimResult::fromJson({{"alreadyClaimed", true}})).title,
            QStringLiteral("这份奖励已经领过了"));
  EXPECT_EQ(claimSuccessNotice(t, TaskClaimResult::fromJson({{"dailyCapReached", true}})),
            (WelfareNotice{QStringLiteral("今日晶石已领满"), QStringLiteral("明天再来"), WelfareNoticeKind::info, 0}));
  // An answer without any grant is still a success, but of kind info and amount 0.
  EXPECT_EQ(claimSuccessNotice(t, TaskClaimResult::fromJson(J::object())),
            (WelfareNotice{QStringLiteral("领取成功"), QStringLiteral("完成 1 个下载"), WelfareNoticeKind::info, 0}));
  // Only crystals enter the amount, 5 + 1 = 6. Growth and VIP days appear in the subtitle alone.
  EXPECT_EQ(
      claimSuccessNotice(
          t, TaskClaimResult::fromJson({{"grantedCrystal", 5}, {"bonusCrystal", 1}, {"growth", 3}, {"vipDays", 2}})),
      (WelfareNotice{QStringLiteral("领取成功"), QStringLiteral("完成 1 个下载 · 等级加成 +1 · 成长值 +3 · VIP +2 天"),
                     WelfareNoticeKind::reward, 6}));
  // The service's code picks the text and its message "x" is not shown. A ValidationError shows
  // its own message.
  EXPECT_EQ(taskClaimErrorMessage(
                ApiError(AppErrorCode::forbidden, QStringLiteral("x"), 403, QStringLiteral("TASK_VIP_ONLY"))),
            QStringLiteral("开通会员后即可领取"));
  EXPECT_EQ(taskClaimErrorMessage(ValidationError(QStringLiteral("任务不存在"))), QStringLiteral("任务不存在"));
}

TEST(WatchAdFiguresTest, LimitsLadderAndLabels) {
  const auto rulesOf = [](int limit, std::vector<int> ladder) {
    SpeedStoneRules r;
    r.adRewardDailyLimit = limit;
    r.adRewardLadder = std::move(ladder);
    return r;
  };
  WatchAdFlowState flow;
  // The shortest positive bound wins: a daily limit of 5 against three ladder steps gives 3. The
  // status's own limit of 0 means no bound.
  SpeedStoneRules three = rulesOf(5, {10, 8, 6});
  WatchAdFigures f = WatchAdFigures::of(&three, AdRewardStatus{3, 0}, flow);
  EXPECT_EQ(f.limit, 3);
  EXPECT_EQ(watchAdStatusLine(f, flow), QStringLiteral("今日已看 3/3 · 明天再来"));
  EXPECT_EQ(watchAdButtonLabel(f, flow), QStringLiteral("明天再来"));
  EXPECT_FALSE(f.canWatch);

  SpeedStoneRules four = rulesOf(0, {10, 8, 6, 5});
  // A limit of 0 in the rules sets no bound either, so the status's 2 beats the four steps. A
  // watched count of 9 is then held at 2.
  EXPECT_EQ(WatchAdFigures::of(&four, AdRewardStatus{0, 2}, flow).limit, 2);
  EXPECT_EQ(WatchAdFigures::of(&four, AdRewardStatus{9, 2}, flow).watched, 2);

  // One of four is watched, so the cooldown alone is what blocks the next ad.
  flow.cooldownSeconds = 42;
  f = WatchAdFigures::of(&four, AdRewardStatus{1, 0}, flow);
  EXPECT_EQ(watchAdStatusLine(f, flow), QStringLiteral("今日已看 1/4 · 42 秒后可看下一条"));
  EXPECT_EQ(watchAdButtonLabel(f, flow), QStringLiteral("42 秒后"));
  EXPECT_FALSE(f.canWatch);

  // Clears the cooldown. A missing status counts as nothing watched, so the first step's 10 is
  // next.
  flow = {};
  f = WatchAdFigures::of(&four, std::nullopt, flow);
  EXPECT_EQ(watchAdStatusLine(f, flow), QStringLiteral("今日已看 0/4 · 第 1 条 +10"));
  EXPECT_EQ(watchAdButtonLabel(f, flow), QStringLiteral("看第 1 条 +10"));
  EXPECT_TRUE(f.canWatch);

  // No rules yet and an empty ladder share the status line, but the button tells them apart: still
  // loading against not available.
  f = WatchAdFigures::of(nullptr, std::nullopt, flow);
  EXPECT_EQ(watchAdStatusLine(f, flow), QStringLiteral("正在读取今日奖励…"));
  EXPECT_EQ(watchAdButtonLabel(f, flow), QStringLiteral("读取中"));
  SpeedStoneRules none = rulesOf(0, {});
  f = WatchAdFigures::of(&none, std::nullopt, flow);
  EXPECT_EQ(watchAdStatusLine(f, flow), QStringLiteral("正在读取今日奖励…"));
  EXPECT_EQ(watchAdButtonLabel(f, flow), QStringLiteral("暂不可用"));

  // Seven tiers split into a row of four and a row of three.
  const auto rows = watchAdTierRows(7);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].size(), 4u);
  EXPECT_EQ(rows[1].size(), 3u);
}

}  // namespace
}  // namespace ovra
