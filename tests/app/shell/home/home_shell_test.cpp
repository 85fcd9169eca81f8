/*
 * Boots a container, shows the routed app over it at a chosen width and clicks through rail,
 * drawer, account card and banner, then checks the router's branches, the stored analytics events
 * and the notices. Feature values come in through the hooks; a test that needs one fills it before
 * it boots, because panel and banner subscribe while they are built. Clicks take effect at once,
 * but events reach the store later, so checks on stored events wait or settle first.
 */
#include "app/shell/home/home_shell.h"
#include "app/account/ui/pages/account_hooks.h"
#include "app/shell/boot/boot_screen.h"
#include "app/shell/booted_app_fixture.h"
#include "app/shell/home/navigation_panel.h"
#include "app/shell/home/session_banner.h"
#include "app/shell/ui/app_bar.h"

#include <QAbstractButton>
#include <QTest>

namespace ovra::home_shell_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

class HomeShellTest : public shell_test::BootedAppTest {
 protected:
  // Lays the app out before returning: the event pass after show() lets pending layout work run,
  // so callers can check the layout directly. The app only borrows the container, which must
  // outlive it; the tests declare the container first, so it is destroyed last.
  std::unique_ptr<RoutedApp> show(ServiceContainer &container, int width) {
    auto app = std::make_unique<RoutedApp>(containerRef(container), clock);
    app->resize(width, 720);
    app->show();
    QCoreApplication::processEvents();
    return app;
  }
  // The deleter does nothing, so dropping the last of these references leaves the container alive.
  std::shared_ptr<ServiceContainer> containerRef(ServiceContainer &container) {
    // The fixture keeps the container; the app only borrows it.
    return std::shared_ptr<ServiceContainer>(&container, [](ServiceContainer *) {});
  }
  HomeShell *shellOf(QWidget *app) { return app->findChild<HomeShell *>(); }
  // Reads the store anew on each call and keeps the stored order, so it can be polled in a wait
  // and then compared as a sequence.
  QStringList storedTabViews(ServiceContainer &container) {
    QStringList tabs;
    for (const auto &event : storedEvents(container))
      if (event.event.name == QLatin1String("page_view")) tabs << event.properties.value(QStringLiteral("tab"));
    return tabs;
  }

  // As a member of the derived fixture it is built after, and destroyed before, everything
  // BootedAppTest holds.
  shell_test::ScopedHooks hooks;
};

// A tab page with the shell's menu button, as every tab page has.
QWidget *tabPageWithMenu(const RouteMatch &, AppRouter &, ServiceContainer &) {
  // The page is returned without a parent, so the receiver has to take ownership; the bar is its
  // child and goes with it.
  auto *page = new QWidget;
  auto *bar = new AppBar(QStringLiteral("传输"), page);
  bar->setLeading(HomeShellScope::menuButtonOf(page));
  return page;
}

TEST_F(HomeShellTest, WidthDecidesBetweenRailAndDrawerOnEveryResize) {
  hooks->setPage(RouteId::home, tabPageWithMenu);
  auto container = boot({std::nullopt, false});
  // 979 and 980 lie on either side of the breakpoint: one pixel more turns the drawer into the
  // rail.
  auto app = show(*container, 979);
  auto *shell = shellOf(app.get());
  ASSERT_TRUE(shell);
  auto *menu = app->findChild<ShellMenuButton *>();
  ASSERT_TRUE(menu);
  EXPECT_EQ(shell->layoutMode(), ShellLayoutMode::drawer);
  EXPECT_FALSE(shell->rail()->isVisible());
  EXPECT_TRUE(menu->isOffered());
  EXPECT_GT(menu->width(), 0);

  QTest::mouseClick(menu, Qt::LeftButton);
  EXPECT_TRUE(shell->drawerOpen());
  // Choosing an entry in the drawer closes it first.
  QTest::mouseClick(shell->drawerPanel()->entry(1), Qt::LeftButton);
  EXPECT_FALSE(shell->drawerOpen());
  EXPECT_EQ(container->read(appRouterProvider)->currentBranch(), 1);

  app->resize(980, 720);
  QCoreApplication::processEvents();
  EXPECT_EQ(shell->layoutMode(), ShellLayoutMode::rail);
  EXPECT_TRUE(shell->rail()->isVisible());
  EXPECT_EQ(shell->rail()->width(), 282);
  // This is still the same button in the same page: it is no longer offered and gives up its
  // width, so the app bar keeps no gap for it.
  EXPECT_FALSE(menu->isOffered());
  EXPECT_EQ(menu->width(), 0);
  // The branch chosen in the drawer shows as selected in the rail, which was hidden when the
  // choice was made.
  EXPECT_TRUE(shell->rail()->entry(1)->isSelected());
}

TEST_F(HomeShellTest, ChoosingTheCurrentTabAgainReturnsToItsRootAndTracksAgain) {
  auto container = boot({QStringLiteral("2026-10-31.3"), false});
  auto app = show(*container, 1200);
  auto *shell = shellOf(app.get());
  auto router = container->read(appRouterProvider);
  QTest::mouseClick(shell->rail()->entry(1), Qt::LeftButton);
  router->pushPage(QStringLiteral("/cloud/add"));
  // The branch root plus the pushed page. Without this depth the fall to 1 below would prove
  // nothing.
  ASSERT_EQ(router->branchDepth(1), 2);

  QTest::mouseClick(shell->rail()->entry(1), Qt::LeftButton);
  EXPECT_EQ(router->branchDepth(1), 1);
  EXPECT_EQ(router->currentLocation(), QStringLiteral("/cloud"));
  // The wait ends at three or more views; the exact comparison after it then also catches a
  // surplus one.
  ASSERT_TRUE(waitUntil([&] { return storedTabViews(*container).size() >= 3; }));
  // The view of the shown tab at start, then one per choice.
  EXPECT_EQ(storedTabViews(*container), (QStringList{"home", "cloud", "cloud"}));

  // The account card while the mine tab is current does nothing: no view, no reset.
  QTest::mouseClick(shell->rail()->accountCard(), Qt::LeftButton);
  EXPECT_EQ(router->currentBranch(), 3);
  QTest::mouseClick(shell->rail()->accountCard(), Qt::LeftButton);
  // A view that must not be tracked cannot be waited for, so a few rounds give a wrong second
  // "mine" time to reach the store.
  settle(3, milliseconds(0));
  EXPECT_EQ(storedTabViews(*container), (QStringList{"home", "cloud", "cloud", "mine"}));

  // The home entry counts every choice, the current one included.
  QTest::mouseClick(shell->rail()->entry(0), Qt::LeftButton);
  // The first click comes from branch 3 and the second from branch 0 itself; both count, which
  // gives 2.
  QTest::mouseClick(shell->rail()->entry(0), Qt::LeftButton);
  EXPECT_EQ(container->read(homeTabTapCountProvider), 2);
}

TEST_F(HomeShellTest, HeartbeatEverySixtySecondsWhileShown) {
  auto container = boot({QStringLiteral("2026-10-31.3"), false});
  auto app = show(*container, 1200);
  // 125 s hold two full periods, ending at 60 and 120 s, and stay clear of the third at 180 s.
  clock.advance(seconds(125));
  auto heartbeats = [&] {
    // This name hides std::chrono::seconds inside the lambda.
    std::vector<QString> seconds;
    for (const auto &event : storedEvents(*container))
      if (event.event.name == QLatin1String("app_heartbeat")) seconds.push_back(event.properties.value("seconds"));
    return seconds;
  };
  ASSERT_TRUE(waitUntil([&] { return heartbeats().size() >= 2; }));
  settle(1, milliseconds(0));
  // Each heartbeat carries the length of its own period, so the second says 60 and not a running
  // total of 120.
  EXPECT_EQ(heartbeats(), (std::vector<QString>{"60", "60"}));
}

struct BadgeCase {
  const char *name;
  qint64 active;
  std::optional<QString> badge;
};
class NavigationBadgeTest : public ::testing::TestWithParam<BadgeCase> {};

// Only the wording is checked, on a count that is already filtered: 0 gives no badge at all, not a
// text with a zero, and 10000 is written out without grouping or shortening.
TEST_P(NavigationBadgeTest, ShowsTheTasksNeitherCompletedNorFailed) {
  EXPECT_EQ(NavigationPanel::badgeTextFor(GetParam().active), GetParam().badge);
}

INSTANTIATE_TEST_SUITE_P(Tasks, NavigationBadgeTest,
                         ::testing::Values(BadgeCase{"none", 0, std::nullopt},
                                           BadgeCase{"some", 4, QStringLiteral("4 个任务")},
                                           BadgeCase{"thousands", 10000, QStringLiteral("10000 个任务")}),
                         [](const auto &info) { return std::string(info.param.name); });

// The panel follows the features' values through the hooks: the task list and the signed-in user.
TEST_F(HomeShellTest, PanelFollowsTasksAndTheSignedInUser) {
  // Keeps the panel's callback so the test can play the feature. It is declared before the panel
  // and therefore outlives it.
  std::function<void(const qint64 &)> pushTasks;
  hooks->watchActiveTaskCount = [&pushTasks](ServiceContainer &, std::function<void(const qint64 &)> cb) {
    pushTasks = std::move(cb);
    return WatchHandle();
  };
  std::function<void(const CurrentUserState &)> pushUser;
  hooks->watchCurrentUser = [&pushUser](ServiceContainer &, std::function<void(const CurrentUserState &)> cb) {
    // Copied, not moved, because cb is called on the next line. That call reports the signed-out
    // user during subscription, so the card has its texts as soon as the panel is built.
    pushUser = cb;
    cb(CurrentUserState{UserPresence::signedOut, std::nullopt});
    return WatchHandle();
  };
  auto container = boot({std::nullopt, false});
  NavigationPanel panel(*container, true);
  auto *card = panel.accountCard();
  EXPECT_EQ(card->title(), QStringLiteral("未登录"));
  EXPECT_EQ(card->hint(), QStringLiteral("登录后可在新设备看到资源与文件树"));

  ASSERT_TRUE(pushTasks);
  pushTasks(1);
  EXPECT_EQ(panel.entry(2)->badge(), QStringLiteral("1 个任务"));
  pushTasks(0);
  EXPECT_EQ(panel.entry(2)->badge(), std::nullopt);

  // A name of blanks counts as no name, so the title falls back to the signed-out wording, while
  // the hint follows the presence and already changes.
  pushUser(CurrentUserState{UserPresence::signedIn, ShellUser{"u1", "  ", ""}});
  EXPECT_EQ(card->title(), QStringLiteral("未登录"));
  EXPECT_EQ(card->hint(), QStringLiteral("查看账号与更多"));
  // The blanks around a real name are trimmed before it is shown.
  pushUser(CurrentUserState{UserPresence::signedIn, ShellUser{"u1", QStringLiteral(" 小林 "), ""}});
  EXPECT_EQ(card->title(), QStringLiteral("小林"));
}

// A real rejected refresh expires the session: the notice shows, stays closed across tab switches once
// dismissed, and comes back after a new login's session expires again.
TEST_F(HomeShellTest, ExpiredSessionNoticeFollowsTheRefreshStatus) {
  // The session refresh and its status are the account's.
  installAccountHooks(*hooks);
  auto container = boot({std::nullopt, true});
  auto app = show(*container, 1200);
  auto *shell = shellOf(app.get());
  auto *banner = shell->banner();
  EXPECT_FALSE(banner->showsExpiredNotice());
  EXPECT_FALSE(banner->showsOfflineNotice()) << "device state is not supported here";
  // Runs the installed hook and waits for its answer, so the banner can be checked right after. A
  // rejected refresh is a status, not an error, which is why the error must stay empty in that
  // case too.
  auto refresh = [&] {
    auto [status, error] = shell_test::waitResult(hooks->refreshSession(*container));
    EXPECT_FALSE(error);
  };

  // The scripted answer serves one request; the refresh after the new login gets the service's
  // normal answer, so the second rejection has to be scripted again.
  service.script("POST", "/auth/refresh", testing::unauthorizedReply());
  refresh();
  EXPECT_TRUE(banner->showsExpiredNotice());
  auto *dismiss = banner->findChild<QAbstractButton *>(QStringLiteral("notice_dismiss"));
  ASSERT_TRUE(dismiss);
  QTest::mouseClick(dismiss, Qt::LeftButton);
  EXPECT_FALSE(banner->showsExpiredNotice());
  QTest::mouseClick(shell->rail()->entry(1), Qt::LeftButton);
  QTest::mouseClick(shell->rail()->entry(0), Qt::LeftButton);
  EXPECT_FALSE(banner->showsExpiredNotice());

  // Signed in again: refreshed, then rejected once more.
  service.state().issueTokens();
  // The service has issued new tokens, but the app reads its own store, so the new refresh token
  // is written there as a login would do.
  QCoro::waitFor(secrets->write(QStringLiteral("auth_refresh_token"), service.state().refreshToken));
  refresh();
  // The earlier dismissal alone would keep the notice hidden here. What counts is that this
  // successful refresh ends the dismissal, so that the next rejection shows the notice again.
  EXPECT_FALSE(banner->showsExpiredNotice());
  service.script("POST", "/auth/refresh", testing::unauthorizedReply());
  refresh();
  EXPECT_TRUE(banner->showsExpiredNotice());
}

TEST_F(HomeShellTest, NoNetworkNoticeOnlyWhereTheDeviceReportsIt) {
  std::function<void(const DeviceStateView &)> pushDevice;
  hooks->watchDeviceState = [&pushDevice](ServiceContainer &, std::function<void(const DeviceStateView &)> cb) {
    pushDevice = std::move(cb);
    return WatchHandle();
  };
  auto container = boot({std::nullopt, false});
  SessionBanner banner(*container, new QWidget);
  // Holds only if the banner subscribed while it was built; calling an empty std::function would
  // throw.
  ASSERT_TRUE(pushDevice);
  // The first flag gates the second: {false, false} gives no notice, although the same second
  // value gives one once the first is true.
  pushDevice(DeviceStateView{false, false});
  EXPECT_FALSE(banner.showsOfflineNotice());
  pushDevice(DeviceStateView{true, false});
  EXPECT_TRUE(banner.showsOfflineNotice());
  pushDevice(DeviceStateView{true, true});
  EXPECT_FALSE(banner.showsOfflineNotice());
}

}  // namespace ovra::home_shell_test
