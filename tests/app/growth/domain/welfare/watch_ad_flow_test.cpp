// The watch-ad flow on virtual time against the fake service: the confirmation schedule and its
// deadline, network trouble, the simulated countdown, the reward notice and the pause.
#include "app/growth/domain/ads/ads_test_fixture.h"
#include "app/growth/ui/welfare/welfare_page_state.h"

namespace ovra {
namespace {

using adstest::awaitTask;
using adstest::FakeReply;
using growthtest::waitUntil;
using std::chrono::milliseconds;
using std::chrono::seconds;

class WatchAdFlowTest : public adstest::AdsFixture {
 protected:
  void SetUp() override {
    AdsFixture::SetUp();
    signIn();
    applyConfig({{"ads.placements",
                  nlohmann::json::array({{{"id", "p1"}, {"rewardType", "ACCELERATE"}, {"provider", "mock"}}})}});
    state = std::make_unique<WelfarePageState>(*container, clock, clock);
  }
  void TearDown() override {
    state.reset();
    AdsFixture::TearDown();
  }
  // A session as the service answers it; it expires `expiresIn` after now on the test's clock.
  nlohmann::json sessionAnswer(const char *status, seconds expiresIn, int mockSeconds = 3,
                               const char *provider = "mock") {
    return {{"id", "s1"},
            {"provider", provider},
            {"placement", "p1"},
            {"requestId", "r1"},
            {"status", status},
            {"expiresAt", (clock.nowUtc().addSecs(expiresIn.count())).toString(Qt::ISODateWithMs).toStdString()},
            {"payload", {{"mockDurationSeconds", mockSeconds}}}};
  }
  // Answers every confirmation with `answer` and notes the test clock's time of each.
  void answerConfirmations(nlohmann::json answer) {
    service.route("POST", QStringLiteral("/ad/sessions/:id/complete"),
                  [this, answer](const testing::FakeRequest &, testing::FakeServiceState &) {
                    confirmedAt.push_back(clock.now());
                    return FakeReply::json(200, answer);
                  });
  }
  const WatchAdFlowState &flow() const { return state->watchAdFlow(); }
  // Taps and waits until the simulated ad counts down.
  void tapUntilShowing() {
    state->watchAd();
    ASSERT_TRUE(waitUntil([&] { return flow().stage == WelfareStage::showing; }));
  }
  double secondsSince(Instant start, size_t index) const { return double((confirmedAt[index] - start).count()) / 1e6; }

  std::unique_ptr<WelfarePageState> state;
  std::vector<Instant> confirmedAt;
};

TEST_F(WatchAdFlowTest, ConfirmationsFollowTheScheduleUntilTheDeadline) {
  // Verifying starts 3 s after the start; the session ends 140 s after that.
  service.script("POST", QStringLiteral("/ad/sessions"), FakeReply::json(200, sessionAnswer("CREATED", seconds(143))));
  answerConfirmations(sessionAnswer("COMPLETED", seconds(143)));
  tapUntilShowing();
  clock.advance(seconds(3));
  const Instant verifying = clock.now();
  std::vector<double> expected{0};
  for (int i = 1; i <= 15; ++i) expected.push_back(2.0 * i);
  for (int i = 1; i <= 18; ++i) expected.push_back(30 + 5.0 * i);
  expected.push_back(135);
  expected.push_back(140);  // the last wait ends at the deadline
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(waitUntil([&] { return confirmedAt.size() == i + 1; })) << i;
    EXPECT_DOUBLE_EQ(secondsSince(verifying, i), expected[i]) << i;
    if (i + 1 < expected.size()) {
      ASSERT_TRUE(waitUntil([&] { return clock.nextDue().has_value(); }));
      // The next look is planned, so this answer has set the message: the 15th answer is the last to
      // promise 30 seconds. (Read when the request arrives, the message may or may not know its answer yet.)
      if (i == 14) {
        EXPECT_EQ(flow().message, QStringLiteral("平台正在确认奖励，通常 30 秒内到账。"));
      }
      if (i == 15) {
        EXPECT_EQ(flow().message, QStringLiteral("平台仍在确认奖励，到账后会自动刷新，请保持页面打开。"));
      }
      clock.advance(std::chrono::microseconds(qint64((expected[i + 1] - expected[i]) * 1e6)));
    }
  }
  EXPECT_EQ(confirmedAt.size(), 1u + 15 + 18 + 2);
  ASSERT_TRUE(waitUntil([&] { return flow().stage == WelfareStage::failed; }));
  EXPECT_EQ(flow().message, QStringLiteral("广告确认已超过本次会话有效期，请重新观看。"));
}

TEST_F(WatchAdFlowTest, NetworkTroubleAsksAgainAndOtherFailuresEndTheFlow) {
  service.script("POST", QStringLiteral("/ad/sessions"),
                 FakeReply::json(200, sessionAnswer("CREATED", seconds(600), 1)));
  // Twice: the network stack sends a request again once by itself when a reused connection drops it.
  service.script("POST", QStringLiteral("/ad/sessions/:id/complete"), FakeReply::dropped(), 2);
  service.script("POST", QStringLiteral("/ad/sessions/:id/complete"),
                 testing::errorReply(404, "AD_SESSION_NOT_FOUND", "会话不存在"));
  tapUntilShowing();
  clock.advance(seconds(1));
  ASSERT_TRUE(waitUntil([&] { return flow().message == QStringLiteral("网络有些波动，正在继续确认奖励，请稍候。"); }))
      << flow().message.toStdString() << int(flow().stage);
  EXPECT_EQ(flow().stage, WelfareStage::verifying);
  clock.advance(milliseconds(2900));
  testing::spinEventLoop(50);
  const int dropped = requests("POST", QStringLiteral("/ad/sessions/s1/complete"));
  clock.advance(milliseconds(100));
  ASSERT_TRUE(waitUntil([&] { return flow().stage == WelfareStage::failed; }));
  EXPECT_EQ(requests("POST", QStringLiteral("/ad/sessions/s1/complete")), dropped + 1);
  EXPECT_FALSE(flow().message.isEmpty());
  EXPECT_NE(flow().message, QStringLiteral("网络有些波动，正在继续确认奖励，请稍候。"));
}

TEST_F(WatchAdFlowTest, ASimulatedAdCountsDownThenPaysWhatTheServiceConfirms) {
  service.script("POST", QStringLiteral("/ad/sessions"), FakeReply::json(200, sessionAnswer("CREATED", seconds(600))));
  nlohmann::json rewarded = sessionAnswer("REWARDED", seconds(600));
  rewarded["reward"] = {{"stoneAmount", 10}, {"stoneBonus", 2}, {"stoneCapped", false}};
  answerConfirmations(rewarded);
  const Instant start = clock.now();
  tapUntilShowing();
  std::vector<int> shown{flow().showingSeconds};
  for (int i = 0; i < 2; ++i) {
    clock.advance(seconds(1));
    shown.push_back(flow().showingSeconds);
  }
  EXPECT_EQ(shown, (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(confirmedAt.empty());
  clock.advance(seconds(1));
  ASSERT_TRUE(waitUntil([&] { return flow().stage == WelfareStage::success; }));
  ASSERT_EQ(confirmedAt.size(), 1u);
  EXPECT_EQ(confirmedAt[0] - start, seconds(3));
  EXPECT_EQ(*state->notice(), (WelfareNotice{QStringLiteral("广告奖励到账"), QStringLiteral("等级加成 +2 · 权益已刷新"),
                                             WelfareNoticeKind::reward, 12}));
}

TEST_F(WatchAdFlowTest, ACooldownRefusalBecomesThePause) {
  service.script(
      "POST", QStringLiteral("/ad/sessions"),
      FakeReply::json(
          429, {{"code", "AD_REWARD_COOLDOWN"}, {"message", "冷却中"}, {"details", {{"retryAfterSeconds", 30}}}}));
  state->watchAd();
  ASSERT_TRUE(waitUntil([&] { return flow().cooldownSeconds == 30; }));
  EXPECT_EQ(flow().stage, WelfareStage::idle);
  EXPECT_EQ(*state->notice(),
            (WelfareNotice{QStringLiteral("请稍等"), QStringLiteral("30 秒后可看下一条"), WelfareNoticeKind::info, 0}));
  clock.advance(seconds(1));
  EXPECT_EQ(flow().cooldownSeconds, 29);
  state->watchAd();  // during the pause: only the notice
  EXPECT_EQ(state->notice()->subtitle, QStringLiteral("29 秒后可看下一条"));
  EXPECT_EQ(requests("POST", QStringLiteral("/ad/sessions")), 1);
}

TEST_F(WatchAdFlowTest, UnavailableProvidersAndMissingPlacementsExplainThemselves) {
  service.script("POST", QStringLiteral("/ad/sessions"),
                 FakeReply::json(200, sessionAnswer("CREATED", seconds(600), 3, "gromore")));
  state->watchAd();
  ASSERT_TRUE(waitUntil([&] { return flow().stage == WelfareStage::failed; }));
  EXPECT_EQ(flow().message, QStringLiteral("广告渠道「gromore」尚未接入本版本客户端，请升级 App 后重试。"));
  EXPECT_EQ(requests("POST", QStringLiteral("/ad/sessions/s1/complete")), 0);  // never a reward without the service

  applyConfig(nlohmann::json::object());
  state->watchAd();
  EXPECT_EQ(state->notice()->title, QStringLiteral("暂时没有可参加的激励任务"));
}

TEST_F(WatchAdFlowTest, LeavingThePageStopsEveryTimer) {
  service.script("POST", QStringLiteral("/ad/sessions"),
                 FakeReply::json(200, sessionAnswer("CREATED", seconds(600), 1)));
  answerConfirmations(sessionAnswer("COMPLETED", seconds(600)));
  tapUntilShowing();
  clock.advance(seconds(1));
  ASSERT_TRUE(waitUntil([&] { return confirmedAt.size() == 1 && clock.pendingTimers() > 0; }));
  state.reset();
  EXPECT_EQ(clock.pendingTimers(), 0);
  clock.advance(seconds(60));
  testing::spinEventLoop(50);
  EXPECT_EQ(confirmedAt.size(), 1u);
}

}  // namespace
}  // namespace ovra
