/*
 * Checks the welfare page as a widget, with the fixture's service recording each request. open()
 * fixes the user's presence through a hook and then builds the page, so a test sets nothing on the
 * page itself. A signed-out page must send nothing and build no sections, while a signed-in one
 * fills in asynchronously and has to be waited for.
 */
#include "app/growth/welfare/welfare_page.h"
#include "app/growth/welfare/welfare_page_state.h"

#include "app/growth/growth_test_fixture.h"
#include "app/shell/container/feature_hooks.h"
#include "support/clock/fake_clock.h"

#include <QAbstractButton>

namespace ovra {
namespace {

class WelfarePageTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    container = makeContainer();
  }
  // The page refers to the container, so it is destroyed before it, and both before the base
  // fixture goes down.
  void TearDown() override {
    page.reset();
    container.reset();
    ServiceFixture::TearDown();
  }
  // The hook must be in place before the page is built. It reports the presence once, at once, and
  // never again.
  void open(UserPresence presence) {
    hooks->watchCurrentUser = [presence](ServiceContainer &, std::function<void(const CurrentUserState &)> callback) {
      CurrentUserState state{presence, std::nullopt};
      if (presence == UserPresence::signedIn) state.user = ShellUser{QStringLiteral("u1"), QStringLiteral("用户"), {}};
      callback(state);
      return WatchHandle();
    };
    page = std::make_unique<WelfarePage>(*container, nullptr, clock, clock);
    page->resize(760, 900);
  }
  template <class W = QWidget>
  W *find(const QString &name) const { return page->findChild<W *>(name); }

  ScopedFeatureHooks hooks;
  testing::FakeClock clock;
  std::unique_ptr<ServiceContainer> container;
  std::unique_ptr<WelfarePage> page;
};

TEST_F(WelfarePageTest, SignedOutTheCentreAsksTheServiceForNothing)
{
  open(UserPresence::signedOut);
  // Never true, so the wait runs out and a late request would be caught.
  growthtest::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(service.received().isEmpty());
  EXPECT_EQ(find(QStringLiteral("welfare_header")), nullptr);
  EXPECT_EQ(find(QStringLiteral("check-in-card")), nullptr);
}

TEST_F(WelfarePageTest, TheSectionsFillInAndTwoFastTapsClaimOnce)
{
  open(UserPresence::signedIn);
  ASSERT_TRUE(growthtest::waitUntil([&] { return find<QAbstractButton>(QStringLiteral("task-claim-daily_login")) != nullptr; }));
  EXPECT_NE(find(QStringLiteral("check-in-card")), nullptr);
  EXPECT_NE(find(QStringLiteral("more-tasks-section")), nullptr);
  EXPECT_EQ(find(QStringLiteral("task-row-daily_ad")), nullptr);  // watch-ad tasks are the card's business
  auto *claim = find<QAbstractButton>(QStringLiteral("task-claim-daily_login"));
  // Both clicks run before the test waits again, so the second meets a claim still under way.
  claim->click();
  claim->click();
  ASSERT_TRUE(growthtest::waitUntil([&] { return page->state()->notice().has_value(); }));
  int claims = 0;
  for (const auto &request : service.received()) claims += request.path.endsWith(QStringLiteral("/claim")) ? 1 : 0;
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(page->state()->notice()->title, QStringLiteral("领取成功"));
}

}  // namespace
}  // namespace ovra
