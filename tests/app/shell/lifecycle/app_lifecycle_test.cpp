/*
 * Reports lifecycle states by hand on virtual time and checks what follows: refreshes on resume,
 * the session keep-alive, probes for a missing entitlement and delayed invite notices. The last
 * test feeds the source from a real window instead. The fixture's hooks count list rebuilds and
 * server syncs, and the tests share one way of moving on: apply a state to the source, then step
 * the clock. Order matters, because the age of the last sync counts from the moment the observer
 * is built.
 */
#include "app/account/ui/pages/account_hooks.h"
#include "app/core/lifecycle/app_lifecycle_source.h"
#include "app/shell/booted_app_fixture.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/lifecycle/app_lifecycle_observer.h"
#include "app/shell/lifecycle/main_window_lifecycle.h"
#include "app/shell/lifecycle/root_listener.h"
#include "app/shell/notice/app_toast.h"

#include <QTest>
#include <QWidget>

namespace ovra::app_lifecycle_test {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using State = AppLifecycleState;

// Counts how often the container builds it, so a rebuilt list shows.
int cloudListBuilds = 0;
// The value is the build number itself. A further read returns the cached number, so a count that
// stays at 1 means nothing was rebuilt. The counter is a global because this lambda captures
// nothing.
const ValueProvider<int> countedCloudList{"countedCloudList", [](ProviderRef &) { return ++cloudListBuilds; }};

class AppLifecycleTest : public shell_test::BootedAppTest {
 protected:
  // Resets the global counter, which outlives a single test, and fills both hooks before any
  // container is booted. The sync hook only counts and reports success, so no server data is
  // involved.
  void SetUp() override {
    BootedAppTest::SetUp();
    cloudListBuilds = 0;
    hooks->setUserScoped(UserScopedSlot::cloudResources, countedCloudList);
    hooks->syncAll = [this](ServiceContainer &) -> QCoro::Task<Result<ServerSyncSummary>> {
      ++syncs;
      co_return Success(ServerSyncSummary{});
    };
  }
  std::shared_ptr<ServiceContainer> bootConsented(bool session = false) {
    auto container = boot({std::nullopt, session});
    // Consent given at the login form, without the start's own sync in the way.
    container->setState(consentedStartFlag, true);
    // The first build brings the counter to 1, the base the tests compare with: 2 then means
    // exactly one rebuild.
    container->read(countedCloudList);
    return container;
  }
  // Timers due within d run inside advance(); the event pass then delivers what they queued. It is
  // a single pass of at most 20 ms, so work that goes through the socket or the database needs
  // waitUntil or settle as well.
  void step(milliseconds d) {
    clock.advance(d);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  shell_test::ScopedHooks hooks;
  int syncs = 0;
  AppLifecycleSource source;
};

// One absence written as a script, followed by its expected effects. The age of the last sync at
// the return is the time before leaving plus all waits: 11 min and 4 min make 15 min.
struct ResumeCase {
  const char *name;
  milliseconds sinceStartBeforeLeaving;               // last sync = the observer's start
  std::vector<std::pair<milliseconds, State>> steps;  // wait, then report the state
  bool listsRebuilt;
  int syncs;
  const char *logged;  // nullptr: no resume refresh
  // The key depends on the outcome: a skipped sync logs its age as sinceSyncMinutes, a sync that
  // runs logs intervalMinutes. Unused when logged is null.
  const char *dataKey;
  int dataValue;
};

// Takes the parameter interface alone, because TestWithParam would bring in a second
// ::testing::Test base.
class ResumeRefreshTest : public AppLifecycleTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeRefreshTest, TimeAwayDecidesWhatIsRefreshed) {
  const auto &param = GetParam();
  auto container = bootConsented();
  AppLifecycleObserver observer(*container, source, clock, clock);
  source.apply(State::resumed);
  step(param.sinceStartBeforeLeaving);
  // Drops what booting, the first resumed state and timers before the absence have logged, so the
  // searches below see only the absence. The counters are not reset: a sync or rebuild before
  // leaving would still fail the case.
  logs->clear();
  for (const auto &[wait, state] : param.steps) {
    step(wait);
    source.apply(state);
  }
  // Reading runs the builder again only if the return has dropped the cached value.
  container->read(countedCloudList);
  EXPECT_EQ(cloudListBuilds, param.listsRebuilt ? 2 : 1);
  EXPECT_EQ(syncs, param.syncs);
  const auto synced = logs->find(QStringLiteral("resume refresh: sync server facts"));
  const auto skipped = logs->find(QStringLiteral("resume refresh skipped: server sync still fresh"));
  if (!param.logged) {
    EXPECT_TRUE(synced.empty() && skipped.empty());
    return;
  }
  // The colon tells the two messages apart: "resume refresh skipped" does not start with "resume
  // refresh:".
  const auto &found = QString::fromUtf8(param.logged).startsWith(QStringLiteral("resume refresh:")) ? synced : skipped;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().data.value("reason", std::string()), "resume");
  // The fallback is -1, so that a missing key cannot pass for an expected 0.
  EXPECT_EQ(found.front().data.value(param.dataKey, -1), param.dataValue);
}

// The rows separate three decisions. 29 s away does nothing, while 30 s gets as far as looking at
// the sync, whose age is then 0 whole minutes. Lists survive 4 minutes away but not 6. The sync
// depends on its own age, not on the absence: 11 + 4 = 15 minutes exceeds the interval of 10 and
// syncs, 1 + 6 = 7 does not. In hiddenThenPaused, 20 + 15 = 35 s pass since the hidden state;
// counted from paused it would be 15 s and nothing would be logged.
INSTANTIATE_TEST_SUITE_P(Away, ResumeRefreshTest,
                         ::testing::Values(ResumeCase{"away29s",
                                                      seconds(0),
                                                      {{seconds(0), State::hidden}, {seconds(29), State::resumed}},
                                                      false,
                                                      0,
                                                      nullptr,
                                                      "",
                                                      0},
                                           ResumeCase{"away30s",
                                                      seconds(0),
                                                      {{seconds(0), State::hidden}, {seconds(30), State::resumed}},
                                                      false,
                                                      0,
                                                      "resume refresh skipped: server sync still fresh",
                                                      "sinceSyncMinutes",
                                                      0},
                                           ResumeCase{"away4minSynced15minAgo",
                                                      minutes(11),
                                                      {{seconds(0), State::hidden}, {minutes(4), State::resumed}},
                                                      false,
                                                      1,
                                                      "resume refresh: sync server facts",
                                                      "intervalMinutes",
                                                      10},
                                           ResumeCase{"away6minSynced7minAgo",
                                                      minutes(1),
                                                      {{seconds(0), State::paused}, {minutes(6), State::resumed}},
                                                      true,
                                                      0,
                                                      "resume refresh skipped: server sync still fresh",
                                                      "sinceSyncMinutes",
                                                      7},
                                           // Hidden, then paused: the time away counts from the hidden state.
                                           ResumeCase{"hiddenThenPaused",
                                                      seconds(0),
                                                      {{seconds(0), State::hidden},
                                                       {seconds(20), State::paused},
                                                       {seconds(15), State::resumed}},
                                                      false,
                                                      0,
                                                      "resume refresh skipped: server sync still fresh",
                                                      "sinceSyncMinutes",
                                                      0},
                                           // A window without focus is not away.
                                           ResumeCase{"inactiveOnly",
                                                      seconds(0),
                                                      {{seconds(0), State::inactive}, {minutes(20), State::resumed}},
                                                      false,
                                                      0,
                                                      nullptr,
                                                      "",
                                                      0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The keep-alive refreshes the stored session every 10 minutes, only in the foreground and only after
// consent; the hook in between is the real session refresh against the service.
TEST_F(AppLifecycleTest, KeepAliveRefreshesEveryTenMinutesInTheForegroundAfterConsent) {
  // The session refresh is the account's.
  installAccountHooks(*hooks);
  // Has a stored session but no consent, so the first period runs with consent as the only thing
  // lacking.
  auto container = boot({std::nullopt, true});
  container->read(countedCloudList);
  AppLifecycleObserver observer(*container, source, clock, clock);
  source.apply(State::resumed);
  auto refreshes = [&] { return service.count("POST", "/auth/refresh"); };

  step(minutes(10));
  // A request that must not be sent cannot be waited for; these rounds give a wrong one time to
  // arrive.
  settle(3, milliseconds(0));
  EXPECT_EQ(refreshes(), 0) << "no consent yet";

  container->setState(consentedStartFlag, true);
  step(minutes(10));
  auto keptAlive = [&] { return logs->find(QStringLiteral("session kept alive")).size(); };
  // Until the answer is in, a second refresh would join this one.
  ASSERT_TRUE(waitUntil([&] { return keptAlive() == 1; }));
  EXPECT_EQ(refreshes(), 1);

  source.apply(State::hidden);
  step(minutes(10));
  settle(3, milliseconds(0));
  EXPECT_EQ(refreshes(), 1) << "skipped while away";

  source.apply(State::resumed);
  // Minute 40 of the test. The final count of 2 stands for minutes 20 and 40: the refresh missed
  // at minute 30 is not made up on the return.
  step(minutes(10));
  ASSERT_TRUE(waitUntil([&] { return keptAlive() == 2; }));
  EXPECT_EQ(refreshes(), 2);
}

TEST_F(AppLifecycleTest, MissingRightsAreProbedEveryThirtySecondsUntilHeld) {
  auto container = bootConsented();
  int probes = 0;
  // Answers false twice and true on the third probe.
  hooks->recoverMissingEntitlement = [&probes](ServiceContainer &) -> QCoro::Task<bool> { co_return ++probes >= 3; };
  AppLifecycleObserver observer(*container, source, clock, clock);
  source.apply(State::resumed);
  step(seconds(29));
  EXPECT_EQ(probes, 0);
  // The steps end at 59, 89 and 119 s, so each contains one probe, at 30, 60 and 90 s. Separate
  // steps give every probe an event pass to finish before the next one is due.
  for (int i = 0; i < 3; ++i) step(seconds(30));
  EXPECT_EQ(probes, 3);
  EXPECT_EQ(logs->find(QStringLiteral("entitlement snapshot recovered without restart")).size(), 1u);
}

struct NoticeCase {
  const char *name;
  // Counted from the moment the notice is sent.
  milliseconds hostAppears;
  bool shown;
};

class InviteNoticeTest : public AppLifecycleTest, public ::testing::WithParamInterface<NoticeCase> {};

// The messenger is looked for at 0, 0.3, 0.6, 0.9, 1.2 and 1.5 s; the notice shows at the first moment it
// exists, else it is dropped.
TEST_P(InviteNoticeTest, WaitsForTheMessengerSixTimes) {
  auto container = bootConsented();
  std::function<void(const QString &)> notify;
  hooks->watchInviteNotices = [&notify](ServiceContainer &, std::function<void(const QString &)> callback) {
    notify = std::move(callback);
    return WatchHandle();
  };
  QWidget root;
  ToastHost host(clock);
  // The getter returns the host from the start, so its visibility stands for its existence: a try
  // that finds it hidden has to treat it as absent.
  RootListener listener(*container, &root, source, clock, [&host]() { return &host; });
  ASSERT_TRUE(notify);
  const auto appears = GetParam().hostAppears;
  // The qualified call makes the host visible as a plain widget, whatever ToastHost itself may
  // call show.
  if (appears.count() == 0) host.QWidget::show();
  notify(QStringLiteral("已通过邀请链接绑定邀请关系"));
  std::optional<milliseconds> shownAt;
  // The try at 0 runs inside notify(), before the clock moves, so the loop would record it too
  // late, at 100 ms.
  if (host.current()) shownAt = milliseconds(0);
  // Steps of 100 ms are finer than the 300 ms between tries, so shownAt names the exact try. The
  // loop runs to 2 s, past the last try at 1.5 s, to show that nothing comes later.
  for (milliseconds now(0); now < milliseconds(2000); now += milliseconds(100)) {
    // The host exists from its moment on, so a try due at that very moment finds it.
    if (now + milliseconds(100) >= appears && !host.isVisible()) host.QWidget::show();
    clock.advance(milliseconds(100));
    if (!shownAt && host.current()) shownAt = now + milliseconds(100);
  }
  if (!GetParam().shown) {
    EXPECT_FALSE(host.current());
    return;
  }
  ASSERT_TRUE(shownAt);
  EXPECT_EQ(host.current()->message, QStringLiteral("已通过邀请链接绑定邀请关系"));
  EXPECT_EQ(host.current()->tone, AppNoticeKind::success);
  // Rounds up to the next try: 1000 ms gives 1299 / 300 = 4 in whole numbers, so 1200 ms; 1500 ms
  // gives 5 and stays 1500; 0 stays 0.
  const auto expected = ((GetParam().hostAppears.count() + 299) / 300) * 300;
  EXPECT_EQ(shownAt->count(), expected);
}

// 1500 ms coincides with the last try and still counts; 1600 ms, one loop step later, finds no try
// left, so the notice is dropped although the host is visible by then.
INSTANTIATE_TEST_SUITE_P(Messenger, InviteNoticeTest,
                         ::testing::Values(NoticeCase{"atOnce", milliseconds(0), true},
                                           NoticeCase{"after1s", milliseconds(1000), true},
                                           NoticeCase{"atLastTry", milliseconds(1500), true},
                                           NoticeCase{"tooLate", milliseconds(1600), false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Minimising the real main window is hidden; restoring it brings the app back.
TEST(AppLifecycleSourceTest, MinimisingAndRestoringTheWindow) {
  QWidget window;
  window.resize(400, 300);
  AppLifecycleSource source;
  std::vector<AppLifecycleState> seen;
  // Connected before the window is attached, so that the first reported state is recorded too.
  QObject::connect(&source, &AppLifecycleSource::stateChanged, [&](AppLifecycleState s) { seen.push_back(s); });
  window.show();
  attachMainWindow(source, &window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Whether a new window gets the focus is up to the platform, so the state is remembered for the
  // comparison at the end instead of being expected by name.
  const auto shownState = source.state();
  ASSERT_TRUE(shownState);
  EXPECT_NE(*shownState, AppLifecycleState::hidden);

  window.showMinimized();
  // The window system may carry out the change later, so the state is polled for up to 2 s.
  ASSERT_TRUE(QTest::qWaitFor([&] { return source.state() == AppLifecycleState::hidden; }, 2000));

  window.showNormal();
  // Asks for the focus as well; a window restored without it could end in another state than the
  // one first shown.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return source.state() != AppLifecycleState::hidden; }, 2000));
  EXPECT_EQ(source.state(), shownState);
  // Changes only: no state is reported twice in a row.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
}

}  // namespace ovra::app_lifecycle_test
