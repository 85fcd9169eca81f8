/*
 * Runs a real WelfarePage against the fixture's service, which records the requests it receives.
 * Each test sets the user's presence through a feature hook and builds the page with open(). It
 * then waits until the expected widgets or state appear, because the page fills in asynchronously.
 * Widgets are looked up by object name, and the recorded requests show what the page asked for.
 * The last test needs a shown, laid-out page, since it reads geometry, scroll range and indicator
 * state.
 */
#include "app/growth/ui/welfare/welfare_page.h"
#include "app/growth/ui/welfare/welfare_page_state.h"

#include "app/growth/growth_test_fixture.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/placeholders.h"
#include "support/clock/fake_clock.h"

#include <QAbstractButton>
#include <QScrollBar>

namespace ovra {
namespace {

class WelfarePageTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    container = makeContainer();
  }
  // The page was built on a reference to the container, so it goes first, and both go before the
  // base fixture is torn down.
  void TearDown() override {
    page.reset();
    container.reset();
    ServiceFixture::TearDown();
  }
  // Installs the hook before the page is built, so the page sees this presence from its first look
  // at the user. The callback runs once, inside the call, and the empty handle means no later
  // change arrives. Only signedIn carries a user.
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
  W *find(const QString &name) const {
    return page->findChild<W *>(name);
  }

  ScopedFeatureHooks hooks;
  testing::FakeClock clock;
  std::unique_ptr<ServiceContainer> container;
  std::unique_ptr<WelfarePage> page;
};

TEST_F(WelfarePageTest, SignedOutTheCentreAsksTheServiceForNothing) {
  open(UserPresence::signedOut);
  // The predicate is never true, so this is a plain pause that gives an unwanted request time to
  // show up.
  growthtest::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(service.received().isEmpty());
  EXPECT_EQ(find(QStringLiteral("welfare_header")), nullptr);
  EXPECT_EQ(find(QStringLiteral("check-in-card")), nullptr);
}

TEST_F(WelfarePageTest, TheSectionsFillInAndTwoFastTapsClaimOnce) {
  open(UserPresence::signedIn);
  ASSERT_TRUE(growthtest::waitUntil(
      [&] { return find<QAbstractButton>(QStringLiteral("task-claim-daily_login")) != nullptr; }));
  EXPECT_NE(find(QStringLiteral("check-in-card")), nullptr);
  EXPECT_NE(find(QStringLiteral("more-tasks-section")), nullptr);
  EXPECT_EQ(find(QStringLiteral("task-row-daily_ad")), nullptr);  // watch-ad tasks are the card's business
  auto *claim = find<QAbstractButton>(QStringLiteral("task-claim-daily_login"));
  // No wait lies between the clicks, so the second one comes before an answer to the first can
  // have been handled.
  claim->click();
  claim->click();
  ASSERT_TRUE(growthtest::waitUntil([&] { return page->state()->notice().has_value(); }));
  int claims = 0;
  for (const auto &request : service.received()) claims += request.path.endsWith(QStringLiteral("/claim")) ? 1 : 0;
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(page->state()->notice()->title, QStringLiteral("领取成功"));
}

// The sections reach 14 px up over the header and lie on top of it; the scroll flag turns at 250 px without
// a rebuild; a pull shows the indicator 40 px below the list's top, centred, until the refresh has ended,
// and a second pull meanwhile asks for nothing more.
TEST_F(WelfarePageTest, SectionsOverlapTheHeaderTheScrollFlagAndThePullIndicator) {
  open(UserPresence::signedIn);
  // Shorter than the height set in open(), so that the content overflows and the list can scroll.
  page->resize(760, 420);
  page->show();
  ASSERT_TRUE(growthtest::waitUntil(
      [&] { return find<QAbstractButton>(QStringLiteral("task-claim-daily_login")) != nullptr; }));
  QScrollBar *bar = page->list()->verticalScrollBar();
  // QScrollBar clamps setValue to its maximum. A range above 300 reaches 251, and the 400 used
  // below is still past the threshold if it is clamped.
  ASSERT_TRUE(growthtest::waitUntil([&] { return bar->maximum() > 300; })) << bar->maximum();
  growthtest::waitUntil([] { return false; }, 300);  // the last rebuild laid out
  QWidget *header = find(QStringLiteral("welfare_header"));
  QWidget *sections = find(QStringLiteral("welfare_sections"));
  ASSERT_TRUE(header && sections);
  ASSERT_EQ(header->parentWidget(), sections->parentWidget());
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. A 200 px header at 0 has
  // bottom 199, so with an overlap of 14 the sections start at 186.
  EXPECT_EQ(sections->geometry().top(), header->geometry().bottom() + 1 - WelfarePage::kSectionsOverlap);
  const QWidget *card = find(QStringLiteral("check-in-card"));
  const QPoint inOverlap = card->mapTo(sections->parentWidget(), QPoint(card->width() / 2, 4));
  ASSERT_TRUE(header->geometry().contains(inOverlap));
  // childAt returns the deepest child at the point, so a hit on something inside the sections
  // counts too.
  const QWidget *hit = sections->parentWidget()->childAt(inOverlap);
  EXPECT_TRUE(hit && (hit == sections || sections->isAncestorOf(hit)));

  const int builds = page->buildCount();
  // Exactly 250 is not yet past the header, 251 is, and going back to 0 clears the flag.
  for (const auto &[offset, past] :
       std::vector<std::pair<int, bool>>{{250, false}, {251, true}, {400, true}, {0, false}}) {
    bar->setValue(offset);
    EXPECT_EQ(page->state()->scrolledPastHeader(), past) << offset;
  }
  growthtest::waitUntil([] { return false; }, 100);
  EXPECT_EQ(page->buildCount(), builds);

  const auto profileReads = [&] {
    int n = 0;
    for (const auto &request : service.received())
      n += request.path.endsWith(QStringLiteral("/growth/profile")) ? 1 : 0;
    return n;
  };
  // Opening the page may already have read the profile, so only the difference counts.
  const int readsBefore = profileReads();
  RefreshIndicator *indicator = page->refreshIndicator();
  // Nothing waits after the start, so the indicator must be running as soon as the call returns.
  spawnGuarded(page->pullRefresh());
  ASSERT_TRUE(indicator->isRunning());
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_EQ(indicator->discRect().top(), RefreshIndicator::kDisplacement);
  EXPECT_EQ(indicator->discRect().center().x(), page->list()->rect().center().x());
  ASSERT_NE(indicator->spinner(), nullptr);
  EXPECT_EQ(indicator->spinner()->stroke(), 2.5);
  spawnGuarded(page->pullRefresh());
  ASSERT_TRUE(growthtest::waitUntil([&] { return !indicator->isRunning(); }));
  EXPECT_FALSE(indicator->isVisible());
  EXPECT_EQ(profileReads(), readsBefore + 1);
}

}  // namespace
}  // namespace ovra
