/*
 * Checks the functions that turn benefit, reward and entitlement data into the texts and cards of
 * the crystal pages. They are plain functions, so there is no service, container or clock, and the
 * current time is passed in where it matters. Most inputs go through the fromJson parsers first,
 * so a case also covers what a missing or malformed field becomes. Expected texts are compared
 * whole, which makes any change of wording or spacing fail here.
 */
#include "app/growth/ui/crystals/benefit_texts.h"
#include "app/growth/domain/crystals/active_benefits.h"

#include "app/core/format.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using BenefitJson = nlohmann::json;

TEST(PaginateTest, PagesAreClampedAndSliced) {
  const std::vector<int> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int length, page, size;
    int shownPage, pageCount;
    std::vector<int> items;
  };
  // Pages count from 1 and the page count rounds up: 9 items at 4 to a page make 3 pages, the last
  // holding only the ninth. A page outside the range moves to the nearest valid one, and an empty
  // list still has one page, so callers never see page 0.
  const std::vector<Case> cases = {
      {8, 1, 8, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
      {9, 2, 8, 2, 2, {9}},
      {9, 5, 8, 2, 2, {9}},  // beyond the end: the last page
      {9, 0, 8, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0, 3, 8, 1, 1, {}},
      {9, 3, 4, 3, 3, {9}},
  };
  for (const Case &c : cases) {
    // The list is the first `length` numbers of `nine`, so a case cannot be longer than 9.
    const std::vector<int> list(nine.begin(), nine.begin() + c.length);
    const PageSlice<int> slice = paginate(list, c.page, c.size);
    EXPECT_EQ(slice.page, c.shownPage) << c.length << "/" << c.page;
    EXPECT_EQ(slice.pageCount, c.pageCount) << c.length << "/" << c.page;
    EXPECT_EQ(slice.items, c.items) << c.length << "/" << c.page;
  }
  // With 30 records to a page the 31st stands alone on page 2. A page size of 31 or more would
  // fall back to page 1 and give all 31.
  EXPECT_EQ(paginate(std::vector<int>(31), 2, kRecordPageSize).items.size(), 1u);
}

TEST(DescribeBenefitProductTest, EachKindExplainsItself) {
  // A missing card count reads as 1, and "每张" appears only with several cards and a duration.
  // Minutes turn into days when they divide evenly (1440 is 1 day) and 90 stays in minutes. A
  // capacity that is not a number drops the amount but keeps the general sentence. A description
  // from the service replaces the built text after trimming.
  const std::vector<std::pair<BenefitJson, QString>> cases = {
      {{{"scene", "ACCELERATE"}}, QStringLiteral("兑换 1 张加速卡，在传输页开启全局加速")},
      {{{"scene", "ACCELERATE"}, {"value", 3}}, QStringLiteral("兑换 3 张加速卡，在传输页开启全局加速")},
      {{{"scene", "ACCELERATE"}, {"value", 3}, {"durationMinutes", 30}},
       QStringLiteral("兑换 3 张加速卡，每张可开启 30 分钟全局加速")},
      {{{"scene", "ACCELERATE"}, {"durationMinutes", 30}}, QStringLiteral("兑换 1 张加速卡，可开启 30 分钟全局加速")},
      {{{"scene", "CONCURRENT"}, {"durationMinutes", 1440}, {"value", 2}},
       QStringLiteral("兑换后 1 天 内，同时下载任务数 +2")},
      {{{"scene", "CONCURRENT"}, {"durationMinutes", 90}}, QStringLiteral("兑换后 90 分钟 内")},
      {{{"scene", "CONCURRENT"}}, QStringLiteral("兑换后提升同时下载任务数")},
      {{{"scene", "CAPACITY"}, {"capacityBytes", "abc"}},
       QStringLiteral("容量叠加在现有基础上，到期只回收扩容部分，不影响已有文件")},
      {{{"scene", "CAPACITY"}, {"capacityBytes", "1073741824"}, {"days", 30}},
       QStringLiteral("兑换后 30 天内，云盘容量 +") + Format::bytes(1073741824) +
           QStringLiteral("，容量叠加在现有基础上，到期只回收扩容部分，不影响已有文件")},
      {{{"scene", "VIP"}, {"vipDays", 7}}, QStringLiteral("兑换后获得 7 天会员，时长在现有会员基础上叠加")},
      {{{"scene", "VIP"}}, QStringLiteral("兑换后获得会员，时长在现有会员基础上叠加")},
      {{{"scene", "VIP"}, {"description", "  月卡 "}}, QStringLiteral("月卡")},
      {{{"scene", "OTHER"}}, QString()},
  };
  for (const auto &[json, text] : cases)
    EXPECT_EQ(describeBenefitProduct(BenefitProduct::fromJson(json)), text) << json.dump();
}

TEST(CrystalRuleLinesTest, RulesLadderAndModes) {
  const auto rule = [](BenefitJson json) { return CrystalRewardRule::fromJson(json); };
  // Four ways to produce no line: a disabled rule, an amount of 0, an unknown mode, and a sign-in
  // rule whose ladder of daily amounts is empty.
  EXPECT_TRUE(crystalRuleLines(
                  {rule({{"label", "a"}, {"amount", 5}, {"enabled", false}}), rule({{"label", "b"}, {"amount", 0}}),
                   rule({{"label", "c"}, {"amount", 5}, {"mode", "other"}}), rule({{"mode", "config"}})},
                  {}, 30)
                  .isEmpty());
  // Lines follow the order of the rules. The sign-in line ignores the rule's own amount and takes
  // its range from the ladder, here 5 to 30, and its extra from the last argument.
  EXPECT_EQ(crystalRuleLines({rule({{"label", "邀请"}, {"amount", 100}, {"mode", "rule"}}), rule({{"mode", "config"}}),
                              rule({{"mode", "task-matrix"}})},
                             {5, 10, 30}, 50),
            (QStringList{QStringLiteral("邀请 +100"), QStringLiteral("每日签到 +5~30，连签 3 天额外 +50"),
                         QStringLiteral("完成任务：奖励以任务列表为准")}));
  // When the lowest and highest steps are equal the range shrinks to one number, and an extra of 0
  // leaves out the streak part.
  EXPECT_EQ(crystalRuleLines({rule({{"mode", "config"}})}, {5, 5}, 0), QStringList{QStringLiteral("每日签到 +5")});
}

TEST(FormatMinutesTest, DaysHoursAndMinutes) {
  // Seconds round up to whole minutes, so 61 s reads as 2 minutes. Days are used only for exact
  // multiples: 86400 s is 1 day, but 90000 s stays at 25 hours instead of losing the odd hour.
  const std::vector<std::pair<int, QString>> remaining = {
      {61, QStringLiteral("剩余 2 分钟")},           {3600, QStringLiteral("剩余 1 小时")},
      {5400, QStringLiteral("剩余 1 小时 30 分钟")}, {86400, QStringLiteral("剩余 1 天")},
      {90000, QStringLiteral("剩余 25 小时")},       {172800, QStringLiteral("剩余 2 天")},
  };
  for (const auto &[seconds, text] : remaining) {
    const EntitlementBenefit b = EntitlementBenefit::fromJson({{"remainingSeconds", seconds}});
    EXPECT_EQ(formatRemainingSeconds(&b), text) << seconds;
  }
  // Zero is answered differently by each function: a dash here, and no value at all for the
  // remaining time and the product duration below.
  EXPECT_EQ(formatMinutes(0), QStringLiteral("--"));
  EXPECT_EQ(formatMinutes(59), QStringLiteral("59 分钟"));
  const EntitlementBenefit zero = EntitlementBenefit::fromJson({{"remainingSeconds", 0}});
  EXPECT_FALSE(formatRemainingSeconds(&zero));
  // The fraction is cut off, not rounded, so 2.9 never promises a third slot.
  EXPECT_EQ(formatBenefitValue(EntitlementBenefit::fromJson({{"unit", "COUNT"}, {"value", 2.9}})),
            QStringLiteral("+2 个"));
  EXPECT_EQ(formatProductDuration(120), QStringLiteral("2 小时"));
  EXPECT_EQ(formatProductDuration(0), std::nullopt);
}

TEST(ActiveBenefitsTest, CardsFollowTheStatements) {
  // A fixed time keeps the expiry checks independent of the day the tests run; the 2020 expiry
  // below lies before it.
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  EXPECT_TRUE(
      buildActiveBenefits(OverviewEntitlement::fromJson(BenefitJson::object()), EntitlementSummary{}, 8, now).empty());

  EntitlementSummary vip = EntitlementSummary::fromJson({{"vip", true}});
  auto cards = buildActiveBenefits(OverviewEntitlement::fromJson({{"expire", "2020-01-01T00:00:00Z"}}), vip, 8, now);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].value, QStringLiteral("VIP 已生效"));
  EXPECT_FALSE(cards[0].remaining);  // an expiry in the past

  // The zero concurrency benefit outweighs the rewardConcurrent of 2 in the entitlement: once the
  // summary lists that type, its value decides. The zero capacity benefit does not suppress the
  // capacity card, which is still built from the entitlement's bytes.
  const EntitlementSummary summary = EntitlementSummary::fromJson(
      {{"concurrent", 5},
       {"sources", {"SPEED_STONE"}},
       {"benefits",
        BenefitJson::array({{{"type", "CAPACITY"}, {"value", 0}},
                            {{"type", "CONCURRENCY"}, {"value", 0}},
                            {{"type", "SPEED_UP"}, {"value", 30}, {"unit", "MINUTE"}, {"remainingSeconds", 61}}})}});
  const auto entitlement =
      OverviewEntitlement::fromJson({{"levelBonusBytes", "1024"}, {"packCapacityBytes", "x"}, {"rewardConcurrent", 2}});
  cards = buildActiveBenefits(entitlement, summary, 8, now);
  ASSERT_EQ(cards.size(), 2u);  // a concurrency benefit of 0 gives no card
  EXPECT_EQ(cards[0], (ActiveBenefit{QStringLiteral("ACCELERATE"), QStringLiteral("下载加速"),
                                     QStringLiteral("30 分钟"), QStringLiteral("剩余 2 分钟"), std::nullopt}));
  // The pack capacity "x" does not parse and adds nothing, so the level bonus of 1024 bytes is the
  // whole amount.
  EXPECT_EQ(cards[1].value, QStringLiteral("+") + Format::bytes(1024));
  EXPECT_EQ(cards[1].note, QStringLiteral("等级加成 · 含晶石兑换"));

  // Without a benefit list the entitlement's own numbers are used. The total of 5 has reached the
  // limit of 5 passed in, so the card says so instead of showing +2.
  const auto capped = buildActiveBenefits(OverviewEntitlement::fromJson({{"rewardConcurrent", 2}}),
                                          EntitlementSummary::fromJson({{"concurrent", 5}}), 5, now);
  ASSERT_EQ(capped.size(), 1u);
  EXPECT_EQ(capped[0], (ActiveBenefit{QStringLiteral("CONCURRENT"), QStringLiteral("并发提升"),
                                      QStringLiteral("已封顶"), std::nullopt, QStringLiteral("已达上限 5 个")}));
  // At 3 of 5 there is still room, so the card shows the gain: 2 from rewards and 1 from the level
  // make +3, and the note names both sources.
  const auto open = buildActiveBenefits(OverviewEntitlement::fromJson({{"rewardConcurrent", 2}, {"levelTaskBonus", 1}}),
                                        EntitlementSummary::fromJson({{"concurrent", 3}}), 5, now);
  EXPECT_EQ(open[0].value, QStringLiteral("+3 个"));
  EXPECT_EQ(open[0].note, QStringLiteral("激励广告 · 等级加成"));
}

// 19:05 UTC is 03:05 the next day at UTC+8, so a missing conversion would show in the date as well
// as the hour. The result depends on the time zone of the test process.
TEST(FormatRecordTimeTest, LocalMinutes) {
  // The tests run in Asia/Shanghai.
  EXPECT_EQ(formatRecordTime(QDateTime(QDate(2026, 1, 2), QTime(19, 5), Qt::UTC)), QStringLiteral("2026-01-03 03:05"));
}

}  // namespace
}  // namespace ovra
