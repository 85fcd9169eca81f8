/*
 * Tests routing in three layers: matching a location to a route, reading arguments from the match,
 * and moving through pages. The router keeps one page stack per shell tab and a further stack of
 * full pages that covers the shell. go sets the stacks to what a location calls for, pushPage and
 * push add a page on top, and pop closes the topmost one. Most navigation tests use editable
 * pages, whose text shows whether a widget was kept or rebuilt.
 */
#include "app/shell/router/app_router.h"
#include "shell_test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ovra::router_test {

// One location with its expected route and tab branch. A branch of -1 marks a route outside the
// tabs, which opens as a full page.
struct MatchCase {
  const char *location;
  std::optional<RouteId> id;  // none: no route matches
  int branch;
};

class RouteMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RouteMatchTest, LocationsMatchTheTable) {
  const auto &param = GetParam();
  const auto match = matchRoute(QString::fromUtf8(param.location));
  // Presence is compared first and stops the test on a difference, so the dereferences below are
  // valid. A location that should not match ends at the return, and its branch value is not looked
  // at.
  ASSERT_EQ(match.has_value(), param.id.has_value()) << param.location;
  if (!match) return;
  EXPECT_EQ(match->id, *param.id) << param.location;
  EXPECT_EQ(match->branch, param.branch) << param.location;
}

// A query and a trailing slash do not affect the match, and /ad-rewards is a second way to the
// welfare route. The last rows must fail: a resource path without an id or with one segment too
// many, a path without the leading slash, and an empty one.
INSTANTIATE_TEST_SUITE_P(
    Table, RouteMatchTest,
    ::testing::Values(
        MatchCase{"/home", RouteId::home, 0}, MatchCase{"/home?x=1", RouteId::home, 0},
        MatchCase{"/home/", RouteId::home, 0}, MatchCase{"/cloud", RouteId::cloud, 1},
        MatchCase{"/cloud/add?link=abc", RouteId::cloudAdd, 1},
        MatchCase{"/cloud/resource/42", RouteId::cloudResource, 1}, MatchCase{"/transfer", RouteId::transfer, 2},
        MatchCase{"/mine", RouteId::mine, 3}, MatchCase{"/welfare", RouteId::welfare, 4},
        MatchCase{"/ad-rewards", RouteId::welfare, 4}, MatchCase{"/ad-rewards?from=push", RouteId::welfare, 4},
        MatchCase{"/announcements", RouteId::announcements, 5}, MatchCase{"/login", RouteId::login, -1},
        MatchCase{"/vault/unlock", RouteId::vaultUnlock, -1}, MatchCase{"/vault/password", RouteId::vaultPassword, -1},
        MatchCase{"/vault/resource/9", RouteId::vaultResource, -1},
        MatchCase{"/messages/m-1", RouteId::messageDetail, -1},
        MatchCase{"/membership?section=capacity", RouteId::membership, -1},
        MatchCase{"/legal/permissions", RouteId::legalPermissions, -1},
        MatchCase{"/account/profile", RouteId::accountProfile, -1}, MatchCase{"/player?taskId=7", RouteId::player, -1},
        MatchCase{"/nowhere", std::nullopt, -1}, MatchCase{"/cloud/resource", std::nullopt, -1},
        MatchCase{"/cloud/resource/1/2", std::nullopt, -1}, MatchCase{"home", std::nullopt, -1},
        MatchCase{"", std::nullopt, -1}));

TEST(RouteArgumentsTest, ArgumentsPassAsTheyStandInTheLocation) {
  struct AddCase {
    const char *location;
    std::optional<QString> link;
    bool parse;
  };
  // Only the exact text "1" turns parsing on, so "true" and "01" do not. In the link a plus and
  // %20 each decode to a space, which gives two spaces before the x.
  const AddCase addCases[] = {
      {"/cloud/add?link=abc&parse=1", QStringLiteral("abc"), true},
      {"/cloud/add?link=abc&parse=true", QStringLiteral("abc"), false},
      {"/cloud/add?parse=01", std::nullopt, false},
      {"/cloud/add?link=magnet%3A%3Fxt%3Durn%3Abtih%3Aab&parse=1", QStringLiteral("magnet:?xt=urn:btih:ab"), true},
      {"/cloud/add?link=%E4%B8%AD+%20x", QStringLiteral("中  x"), false},
      {"/cloud/add", std::nullopt, false},
  };
  for (const auto &c : addCases) {
    // The match is dereferenced unchecked because each of these locations is in the route table.
    const auto args = AddResourceArgs::from(*matchRoute(QString::fromUtf8(c.location)));
    EXPECT_EQ(args.link, c.link) << c.location;
    EXPECT_EQ(args.parseOnOpen, c.parse) << c.location;
  }

  const auto player = PlayerRouteArgs::from(*matchRoute(QStringLiteral("/player?taskId=&resourceId=r1")));
  EXPECT_EQ(player.taskId, QString());
  // A parameter that is present but empty must stay different from one that is absent, such as
  // resourceFileId here.
  EXPECT_TRUE(player.taskId.has_value());
  EXPECT_EQ(player.resourceId, QStringLiteral("r1"));
  EXPECT_FALSE(player.resourceFileId.has_value());
  const auto bare = PlayerRouteArgs::from(*matchRoute(QStringLiteral("/player")));
  EXPECT_FALSE(bare.taskId || bare.resourceId || bare.resourceFileId);

  // The encoded slash is decoded after the path has been split, so "a%2Fb" remains a single
  // segment and still matches the one-id route.
  EXPECT_EQ(ResourceRouteArgs::from(*matchRoute(QStringLiteral("/cloud/resource/a%2Fb"))).resourceId,
            QStringLiteral("a/b"));
  EXPECT_EQ(MessageRouteArgs::from(*matchRoute(QStringLiteral("/messages/%20"))).messageId, QStringLiteral(" "));
  EXPECT_EQ(MembershipRouteArgs::from(*matchRoute(QStringLiteral("/membership?section=capacity"))).section,
            QStringLiteral("capacity"));
  EXPECT_EQ(legalDocumentOf(RouteId::legalTerms), LegalDocumentKind::userAgreement);
}

// Pages with a text field, so a test can tell a kept page (its text survives) from a rebuilt one.
QWidget *buildEditablePage(const RouteMatch &match, AppRouter &) {
  auto *page = new QLineEdit;
  // The name holds the path the page was built for.
  page->setObjectName(QStringLiteral("page_") + match.path);
  return page;
}

class AppRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppRouter::Options options;
    // The same builder serves all routes, so page() can treat the current page as a text field
    // wherever the test goes.
    options.pageBuilders = [](RouteId) -> PageBuilder { return buildEditablePage; };
    router = std::make_unique<AppRouter>(std::move(options));
  }
  QLineEdit *page() const { return qobject_cast<QLineEdit *>(router->currentPage()); }
  // Tabs are found by object name and clicked like a user would, so the shell's own button
  // handling is tested as well.
  QPushButton *tab(int index) const {
    return router->view()->findChild<QPushButton *>(QStringLiteral("shell_tab_%1").arg(index));
  }

  std::unique_ptr<AppRouter> router;
};

TEST_F(AppRouterTest, StartsAtHomeInsideTheShellAndSendsUnknownLocationsHome) {
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/home"));
  EXPECT_EQ(router->currentBranch(), 0);

  // Settings opens as a full page first, so the depth of 0 afterwards shows that an unknown
  // location also clears what covered the shell.
  router->go(QStringLiteral("/settings"));
  router->go(QStringLiteral("/nowhere"));
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/home"));
  EXPECT_EQ(router->fullPageDepth(), 0);

  router->go(QStringLiteral("/ad-rewards?x=1"));
  EXPECT_EQ(router->currentBranch(), 4);
  // The second name is rewritten to the route's own location, and the query goes with it.
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/welfare"));
}

TEST_F(AppRouterTest, BranchesKeepTheirStacksAcrossTabSwitchesAndReselectingReturnsToTheRoot) {
  router->go(QStringLiteral("/cloud/resource/42"));
  // Going straight to a resource also places the cloud root below it, so the depth is 2 and there
  // is something to return to.
  EXPECT_EQ(router->branchDepth(1), 2);
  page()->setText(QStringLiteral("typed in the folder page"));

  QTest::mouseClick(tab(2), Qt::LeftButton);
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/transfer"));
  QTest::mouseClick(tab(1), Qt::LeftButton);
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/cloud/resource/42"));
  // The text was typed before the switch, so finding it again proves that the same widget came
  // back and not a new one for the same location.
  EXPECT_EQ(page()->text(), QStringLiteral("typed in the folder page"));

  // Choosing the current tab again drops what was stacked on it.
  QTest::mouseClick(tab(1), Qt::LeftButton);
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/cloud"));
  EXPECT_EQ(router->branchDepth(1), 1);
}

TEST_F(AppRouterTest, APageOpenedFromAnotherTabStartsFromItsBranchRoot) {
  router->pushPage(QStringLiteral("/cloud/resource/1"));  // from home
  EXPECT_EQ(router->currentBranch(), 1);
  QTest::mouseClick(tab(0), Qt::LeftButton);
  router->pushPage(QStringLiteral("/cloud/resource/2"));  // from home again
  // The cloud branch still held resource 1 when this page was pushed from home. It is cut back to
  // its root first, so the stack is the root and resource 2, not three pages.
  EXPECT_EQ(router->branchDepth(1), 2);
  EXPECT_TRUE(router->pop());
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/cloud"));  // not back into resource 1

  // Within its own branch a page still goes on top of the one that opened it.
  router->pushPage(QStringLiteral("/cloud/resource/3"));
  router->pushPage(QStringLiteral("/cloud/resource/4"));
  // Both pushes start inside the cloud branch, so nothing is cut: root, resource 3, resource 4.
  EXPECT_EQ(router->branchDepth(1), 3);
}

TEST_F(AppRouterTest, TheBranchRootKeepsItsStateWhenGoReplacesThePagesAboveIt) {
  router->go(QStringLiteral("/cloud"));
  page()->setText(QStringLiteral("cloud state"));
  router->go(QStringLiteral("/cloud/add?link=abc"));
  router->go(QStringLiteral("/cloud/resource/1"));
  // The resource page takes the place of the add page instead of going on top of it, so the depth
  // stays at 2.
  EXPECT_EQ(router->branchDepth(1), 2);
  EXPECT_TRUE(router->pop());
  // The root below was neither replaced nor rebuilt by the two calls to go.
  EXPECT_EQ(page()->text(), QStringLiteral("cloud state"));
  EXPECT_FALSE(router->pop());  // a branch root is never closed
}

TEST_F(AppRouterTest, AnAwaitedPushResumesWhenItsPageIsPopped) {
  bool resumed = false;
  // The router and the flag are parameters because a coroutine keeps its parameters in its own
  // frame, while captures would stay in the lambda object.
  auto waiter = [](AppRouter *r, bool *flag) -> QCoro::Task<void> {
    co_await r->push(QStringLiteral("/vault/unlock"));
    *flag = true;
  };
  // The coroutine runs at once up to its first wait, so the page is already pushed when the call
  // returns.
  auto task = waiter(router.get(), &resumed);
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/vault/unlock"));
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(router->pop());
  QCoreApplication::processEvents();  // the awaiting coroutine resumes from the event loop
  EXPECT_TRUE(resumed);
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/home"));
}

TEST_F(AppRouterTest, AnAwaitedPushAlsoResumesWhenGoReplacesItsPage) {
  bool resumed = false;
  auto waiter = [](AppRouter *r, bool *flag) -> QCoro::Task<void> {
    co_await r->push(QStringLiteral("/cloud/add"));
    *flag = true;
  };
  auto task = waiter(router.get(), &resumed);
  EXPECT_EQ(router->currentBranch(), 1);
  // go removes the add page without a pop. The waiting coroutine must be released then too, or it
  // would hang for good.
  router->go(QStringLiteral("/cloud"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(resumed);
}

TEST_F(AppRouterTest, FullPagesCoverTheShellWhichStaysAliveBelow) {
  router->go(QStringLiteral("/transfer"));
  page()->setText(QStringLiteral("transfer state"));
  router->go(QStringLiteral("/vault/resource/7"));
  // The location calls for two full pages, /vault and the resource above it.
  EXPECT_EQ(router->fullPageDepth(), 2);  // the vault page below the resource page
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/vault/resource/7"));
  router->pushPage(QStringLiteral("/player?taskId=7"));
  EXPECT_EQ(router->fullPageDepth(), 3);
  router->pop();
  router->pop();
  // The first pop closes the player and the second the vault resource, which uncovers the vault
  // page.
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/vault"));
  router->pop();
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/transfer"));
  // The tab's page kept its text while three full pages lay over it, so the shell was covered and
  // not torn down.
  EXPECT_EQ(page()->text(), QStringLiteral("transfer state"));
}

TEST(AppRouterBuildTest, APageThatFailsToBuildShowsThePlaceholder) {
  AppRouter::Options options;
  options.pageBuilders = [](RouteId id) -> PageBuilder {
    // Other routes get no builder, which the router answers with its ordinary placeholder page.
    if (id != RouteId::settings) return {};
    return [](const RouteMatch &, AppRouter &) -> QWidget * { throw std::runtime_error("broken page"); };
  };
  AppRouter router(std::move(options));
  router.go(QStringLiteral("/settings"));
  ASSERT_NE(router.currentPage(), nullptr);
  // The exception must not leave go. The router puts an error placeholder in the page's place,
  // under another name than the one for a route without a builder, and navigation continues to
  // work afterwards.
  EXPECT_EQ(router.currentPage()->objectName(), QStringLiteral("build_error_placeholder"));
  router.go(QStringLiteral("/feedback"));
  EXPECT_EQ(router.currentPage()->objectName(), QStringLiteral("placeholder_page"));
}

}  // namespace ovra::router_test
