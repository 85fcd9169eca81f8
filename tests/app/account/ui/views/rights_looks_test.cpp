// What the rights views show for the states of the entitlements and the held statement.

#include "app/account/ui/views/rights_looks.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// The capacity, concurrency and card figures are always set, even when `synced` is false, so a
// view that shows dashes does so because of the flag and not for lack of values.
Entitlements rightsOf(MembershipTier tier, bool synced, std::optional<QDateTime> expire = std::nullopt) {
  Entitlements e;
  e.tier = tier;
  e.baseCapacityBytes = 109951162777600;  // 100 TB
  e.concurrency = 3;
  e.accelerationCards = 2;
  e.membershipExpireAt = expire;
  e.synced = synced;
  return e;
}

// Without entitlements the card has a general title and no icon. Unsynced ones already name the
// tier but hide the figures.
TEST(RightsLooksTest, RightsCardByWhatIsKnown) {
  const struct {
    std::optional<Entitlements> value;
    const char *title;
    const char *line;
    const char *icon;
  } cases[] = {
      {std::nullopt, "会员与权益", "权益同步中…", nullptr},
      {rightsOf(MembershipTier::free, true), "免费用户", "容量 100 TB · 同时下载 3 个", "sparkles"},
      {rightsOf(MembershipTier::free, false), "免费用户", "容量 -- · 同时下载 -- 个", "sparkles"},
      {rightsOf(MembershipTier::vip, false), "VIP 会员", "容量 -- · 同时下载 -- 个", "crown"},
  };
  for (const auto &c : cases) {
    const RightsCardLook look = rightsCardLook(c.value);
    EXPECT_EQ(look.title, QString::fromUtf8(c.title));
    EXPECT_EQ(look.line, QString::fromUtf8(c.line)) << c.title;
    // A null icon is turned into an empty string on both sides, since building a std::string from
    // a null pointer is undefined.
    EXPECT_EQ(look.icon ? std::string(look.icon) : std::string(), c.icon ? std::string(c.icon) : std::string());
    EXPECT_EQ(look.manage, c.icon && std::string(c.icon) == "crown");
  }
}

// The cases fit whole minutes rounded up to days: 90 seconds is 1 minute and gives 1 day, 30
// seconds is 0 minutes and gives 0, and two days plus a minute gives 3. One second past the expiry
// there is no count at all, and the card falls back to "VIP".
TEST(RightsLooksTest, PassCardDaysLeft) {
  // The time is passed to passCardLook(), so the results don't depend on when the test runs.
  const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
  const struct {
    std::optional<Entitlements> value;
    const char *big;
    const char *label;
    const char *total;
  } cases[] = {
      {rightsOf(MembershipTier::vip, true, now.addSecs(90)), "1", "会员剩余 / 天", "100 TB"},
      {rightsOf(MembershipTier::vip, true, now.addSecs(30)), "0", "会员剩余 / 天", "100 TB"},
      {rightsOf(MembershipTier::vip, true, now.addDays(2).addSecs(60)), "3", "会员剩余 / 天", "100 TB"},
      {rightsOf(MembershipTier::vip, true, now.addSecs(-1)), "VIP", "权益已生效", "100 TB"},
      {rightsOf(MembershipTier::vip, false), "VIP", "权益已生效", "--"},
      {rightsOf(MembershipTier::free, true), "—", "未开通", "100 TB"},
      {std::nullopt, "…", "权益同步中", "--"},
  };
  for (const auto &c : cases) {
    const PassCardLook look = passCardLook(c.value, now);
    EXPECT_EQ(look.bigValue, QString::fromUtf8(c.big)) << c.big << " " << c.label;
    EXPECT_EQ(look.bigLabel, QString::fromUtf8(c.label)) << c.big;
    EXPECT_EQ(look.totalCapacity, QString::fromUtf8(c.total)) << c.big;
  }
  // With no plan and a blank email nothing is left to show, hence the syncing text. Below, the
  // email is trimmed and masked before it is joined to the plan.
  EXPECT_EQ(passCardDetail(std::nullopt, QStringLiteral("  ")), QStringLiteral("账号信息同步中"));
  EXPECT_EQ(passCardDetail(QStringLiteral("VIP 会员"), QStringLiteral(" abc@x.com")),
            QStringLiteral("VIP 会员 · ab***@x.com"));
}

TEST(RightsLooksTest, MineRowNamesThePlanAndItsLocalExpiryDate) {
  // 2026-03-01 in local time (the tests run in a fixed zone) is late on 2026-02-28 in UTC further east.
  const QDateTime localMarch1 = QDateTime(QDate(2026, 3, 1), QTime(0, 30), Qt::LocalTime).toUTC();
  // A held statement supplies both the plan name and the date. If its name is blank, the tier's
  // name takes its place and the date stays. Without a statement the date comes from the
  // entitlements, and without either date the row ends after the name. An unsynced free tier reads
  // as syncing, since it can't yet be told from a member whose rights haven't arrived.
  const struct {
    std::optional<Entitlements> value;
    std::optional<HeldStatement> statement;
    const char *text;
    bool gold;
  } cases[] = {
      {rightsOf(MembershipTier::vip, true), HeldStatement{QStringLiteral(" 年度会员 "), localMarch1},
       "年度会员 · 2026-03-01 到期", true},
      {rightsOf(MembershipTier::vip, true), HeldStatement{QStringLiteral(""), localMarch1},
       "VIP 会员 · 2026-03-01 到期", true},
      {rightsOf(MembershipTier::vip, true, localMarch1), std::nullopt, "VIP 会员 · 2026-03-01 到期", true},
      {rightsOf(MembershipTier::vip, true), std::nullopt, "VIP 会员", true},
      {rightsOf(MembershipTier::free, false), std::nullopt, "权益同步中", false},
      {rightsOf(MembershipTier::free, true), std::nullopt, "免费用户", false},
      {std::nullopt, std::nullopt, "权益同步中", false},
  };
  for (const auto &c : cases) {
    const MineRightsLook look = mineRightsLook(c.value, c.statement);
    EXPECT_EQ(look.text, QString::fromUtf8(c.text));
    EXPECT_EQ(look.gold, c.gold) << c.text;
  }
}

}  // namespace
}  // namespace ovra
