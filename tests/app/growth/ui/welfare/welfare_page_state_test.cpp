/*
 * Checks how the welfare page's state claims tasks, checks in and shows notices, against a fake
 * service and a clock that moves only when a test advances it. An action marks itself as running,
 * sends its request, sets a notice from the answer and has the growth data read again. Tests start
 * an action without awaiting it when they need to see the time in between, and await it
 * afterwards. Notices and the guard against repeated claims both run on the fake clock, so their
 * limits are tested to the millisecond without real waiting.
 */
#include "app/growth/ui/welfare/welfare_page_state.h"

#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/growth_test_fixture.h"
#include "support/clock/fake_clock.h"

namespace ovra {
namespace {

using growthtest::awaitTask;
using growthtest::FakeReply;
using std::chrono::milliseconds;

class WelfareStateTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    container = makeContainer();
    // The same fake clock is passed for both clock arguments, so one advance moves all of the
    // state's timing together.
    state = std::make_unique<WelfarePageState>(*container, clock, clock);
  }
  void TearDown() override {
    // The state was built on the container, so it is destroyed before it.
    state.reset();
    container.reset();
    ServiceFixture::TearDown();
  }
  // Counts claim requests for any task by the end of their path. Nothing clears the log, so this
  // is a running total within a test.
  int claims() const {
    int n = 0;
    for (const auto &request : service.received()) n += request.path.endsWith(QStringLiteral("/claim")) ? 1 : 0;
    return n;
  }
  GrowthTask claimable(const char *code) {
    return GrowthTask::fromJson({{"code", code}, {"title", "每日登录"}, {"claimable", true}, {"displayCrystal", 5}});
  }

  testing::FakeClock clock;
  std::unique_ptr<ServiceContainer> container;
  std::unique_ptr<WelfarePageState> state;
};

TEST_F(WelfareStateTest, FastTapsSendOneClaimAndTheGuardHoldsFiveSeconds) {
  // The call runs up to its first suspension before it returns, so the task's code is already
  // marked when the second claim starts.
  auto first = state->claimTask(claimable("daily_login"));
  auto second = state->claimTask(claimable("daily_login"));  // still running: ignored
  EXPECT_TRUE(state->claimingTaskCodes().count(QStringLiteral("daily_login")));
  awaitTask(std::move(first));
  awaitTask(std::move(second));
  EXPECT_EQ(claims(), 1);
  EXPECT_EQ(state->notice()->title, QStringLiteral("领取成功"));
  EXPECT_EQ(state->notice()->amount, 5);

  // 4.9 s lie within the five seconds, so this claim is turned away before a request is made and
  // the total stays at 1.
  clock.advance(milliseconds(4900));
  awaitTask(state->claimTask(claimable("daily_login")));
  EXPECT_EQ(claims(), 1);
  EXPECT_EQ(*state->notice(),
            (WelfareNotice{QStringLiteral("奖励已经领过了"), QStringLiteral("稍后再试"), WelfareNoticeKind::info, 0}));
  // 4900 + 200 = 5100 ms since the first claim, just past the guard. The refused attempt in
  // between didn't start the five seconds again, or this claim would be refused too.
  clock.advance(milliseconds(200));
  awaitTask(state->claimTask(claimable("daily_login")));
  // This claim does reach the service, and the refusal comes from there, with a title different
  // from the guard's.
  EXPECT_EQ(claims(), 2);
  EXPECT_EQ(state->notice()->title, QStringLiteral("这份奖励已经领过了"));  // the fake service remembers
}

TEST_F(WelfareStateTest, ABlankCodeShowsTheErrorWithoutARequest) {
  // Two spaces count as blank, so a code that is not empty but has no visible character is refused
  // as well.
  awaitTask(state->claimTask(GrowthTask::fromJson({{"code", "  "}})));
  EXPECT_EQ(claims(), 0);
  EXPECT_EQ(*state->notice(),
            (WelfareNotice{QStringLiteral("领取失败"), QStringLiteral("任务不存在"), WelfareNoticeKind::error, 0}));
}

TEST_F(WelfareStateTest, CheckInAnnouncesItsRewardOrRereadsWhenAlreadyDone) {
  service.script(
      "POST", "/growth/check-in",
      FakeReply::json(
          200, {{"crystalAwarded", 10}, {"chestAwardedCrystal", 30}, {"bonusCrystal", 2}, {"continuousDays", 7}}));
  auto running = state->checkIn();
  // Set before the request is answered, which is what makes the second press do nothing.
  EXPECT_TRUE(state->checkingIn());
  awaitTask(state->checkIn());  // a second press while the first runs does nothing
  awaitTask(std::move(running));
  EXPECT_FALSE(state->checkingIn());
  EXPECT_EQ(service.count("POST", QStringLiteral("/growth/check-in")), 1);
  const WelfareNotice notice = *state->notice();
  EXPECT_EQ(notice.title, QStringLiteral("签到成功"));
  // The amount is the sum of the three rewards in the reply, 10 + 30 + 2, and the subtitle has
  // three parts.
  EXPECT_EQ(notice.amount, 42);
  EXPECT_EQ(notice.subtitle.split(QStringLiteral(" · ")).size(), 3);

  // The successful check-in may have read the profile already, so only the increase over this
  // number is compared.
  const int profileReads = service.count("GET", QStringLiteral("/growth/profile"));
  service.script("POST", "/growth/check-in", FakeReply::json(409, {{"code", "ALREADY_CHECKED_IN"}, {"message", "x"}}));
  awaitTask(state->checkIn());
  EXPECT_EQ(*state->notice(), (WelfareNotice{QStringLiteral("今天已经签到过了"), QStringLiteral("明天再来"),
                                             WelfareNoticeKind::info, 0}));
  // This refusal means the page was out of date, so the profile is read once more although nothing
  // was awarded.
  EXPECT_EQ(service.count("GET", QStringLiteral("/growth/profile")), profileReads + 1);

  // A refusal with another code is a plain failure and gets the error notice.
  service.script("POST", "/growth/check-in", FakeReply::json(400, {{"code", "OTHER"}, {"message", "x"}}));
  awaitTask(state->checkIn());
  EXPECT_EQ(state->notice()->kind, WelfareNoticeKind::error);
  EXPECT_EQ(state->notice()->title, QStringLiteral("领取失败"));
}

// Against the service's own demo programme: after each action the page re-reads, and what it reads moved.
TEST_F(WelfareStateTest, CountersAndTheLevelBarFollowTheServiceAfterEachAction) {
  // Awaits the provider's list on each call, so a list invalidated in the meantime is fetched
  // anew.
  const auto taskOf = [this](const char *code) {
    const std::vector<GrowthTask> tasks = awaitTask(container->future(growthTasksProvider));
    for (const GrowthTask &task : tasks)
      if (task.code == QLatin1String(code)) return task;
    // This records a failure and goes on. FAIL would return without a value, which this lambda
    // can't do.
    ADD_FAILURE() << code;
    return GrowthTask{};
  };
  EXPECT_EQ(taskOf("newbie_check_in").progress, 0);
  awaitTask(state->checkIn());
  EXPECT_EQ(state->notice()->title, QStringLiteral("签到成功"));
  const GrowthTask checkInTask = taskOf("newbie_check_in");
  EXPECT_EQ(checkInTask.progress, 1);
  EXPECT_TRUE(checkInTask.claimable);

  // Taken before the claim. The second reading differs only if the claim itself made the provider
  // read again, since the test doesn't invalidate it here.
  const GrowthLevel before = awaitTask(container->future(growthProfileProvider)).level;
  awaitTask(state->claimTask(checkInTask));
  EXPECT_EQ(state->notice()->title, QStringLiteral("领取成功"));
  const GrowthLevel after = awaitTask(container->future(growthProfileProvider)).level;
  EXPECT_EQ(after.growthValue, before.growthValue + 10);
  EXPECT_GT(after.progressRatio, before.progressRatio);
  EXPECT_TRUE(taskOf("newbie_check_in").claimed);

  // A finished download counts for the daily and the weekly task alike.
  const int weekly = taskOf("weekly_download").progress;
  awaitTask(
      container->read(growthServiceProvider)->reportDownloadComplete({1024, std::nullopt, 5, QStringLiteral("t1")}));
  // The download is reported to the service directly and not through the page state, so the test
  // has to drop the old list itself.
  container->invalidate(growthTasksProvider);
  EXPECT_EQ(taskOf("daily_download").progress, 1);
  EXPECT_TRUE(taskOf("daily_download").claimable);
  // The weekly task is compared with its earlier value, so it need not start at zero in the demo
  // data.
  EXPECT_EQ(taskOf("weekly_download").progress, weekly + 1);
}

// On the fake clock the first notice runs from 0 to 2800 ms and the second from 1000 to 3800. The
// checks fall at 2900, when only the first is over, and at 3800, when the second ends.
TEST_F(WelfareStateTest, ANewerNoticeOutlivesTheEndOfAnOlderOne) {
  state->showInfoNotice(QStringLiteral("一"));
  const int firstSerial = state->noticeSerial();
  clock.advance(milliseconds(1000));
  state->showInfoNotice(QStringLiteral("二"));
  clock.advance(milliseconds(1900));  // the first notice's 2.8 s are over
  ASSERT_TRUE(state->notice());
  EXPECT_EQ(state->notice()->title, QStringLiteral("二"));
  // The serial no longer belongs to the notice on show, so the late call is ignored.
  state->noticeFinished(firstSerial);  // its banner's own end changes nothing either
  EXPECT_TRUE(state->notice());
  clock.advance(milliseconds(900));
  EXPECT_FALSE(state->notice());
}

TEST_F(WelfareStateTest, OnlyARiseSinceThePreviousRefreshIsAnnounced) {
  const auto level = [](int n) {
    GrowthLevel l;
    l.level = n;
    l.levelName = QStringLiteral("达人");
    return l;
  };
  // There is nothing to compare with yet, so level 3 is not taken for a rise from zero.
  state->announceLevelUp(level(3));  // the first refresh only records
  EXPECT_FALSE(state->notice());
  state->announceLevelUp(level(3));
  state->announceLevelUp(level(2));
  EXPECT_FALSE(state->notice());
  // 4 is above both levels seen before, 3 and 2, so it counts as a rise.
  state->announceLevelUp(level(4));
  EXPECT_EQ(*state->notice(),
            (WelfareNotice{QStringLiteral("升级啦"), QStringLiteral("Lv4 达人"), WelfareNoticeKind::info, 0}));
}

TEST_F(WelfareStateTest, AStateGoneDuringTheRequestShowsNothing) {
  // The delay leaves time to destroy the state before the reply. The :code part of the path
  // matches whichever task is claimed.
  service.script("POST", "/growth/tasks/:code/claim", FakeReply::json(200, {{"grantedCrystal", 1}}).delayed(100));
  auto claim = state->claimTask(claimable("daily_login"));
  // Becomes null when the state is destroyed, so the check below shows that the running claim
  // didn't keep it alive.
  QPointer<WelfarePageState> watched(state.get());
  state.reset();
  // The test still owns the claim's task, which has to run to its end without the state it was
  // started on.
  awaitTask(std::move(claim));
  EXPECT_FALSE(watched);
  EXPECT_EQ(service.count("GET", QStringLiteral("/growth/profile")), 0);  // no refresh after the page went
}

}  // namespace
}  // namespace ovra
