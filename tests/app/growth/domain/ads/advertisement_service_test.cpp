// The reward ledger, the ad event log and the rewarded-ad sessions over a real SQLite file and the fake
// service on a real socket.
#include "app/account/domain/rights/rights_providers.h"
#include "app/growth/domain/ads/ads_test_fixture.h"
#include "app/growth/growth_module.h"
#include "app/shell/container/feature_hooks.h"

namespace ovra {
namespace {

using adstest::awaitTask;
using adstest::FakeReply;
using std::chrono::seconds;

class AdvertisementServiceTest : public adstest::AdsFixture {
 protected:
  RewardAdPlacement placement(bool enabled = true) {
    return RewardAdPlacement{QStringLiteral("p1"), AdRewardType::accelerate, QStringLiteral("mock"), enabled, 1};
  }
  // Counts the log records whose message is exactly this text; each comparison adds 0 or 1.
  int logged(const QString &message) const {
    int n = 0;
    for (const auto &record : sink->records()) n += record.message == message;
    return n;
  }
};

// Five grants go in and two survive the load: the revoked one, the one already ended and the one
// of another user are left out.
TEST_F(AdvertisementServiceTest, TheLedgerKeepsActiveGrantsAndDropsThemAsTheyExpire) {
  signIn(QStringLiteral("u1"));
  const QDateTime now = clock.nowUtc();
  insertGrant(QStringLiteral("soon"), QStringLiteral("u1"), QStringLiteral("concurrency"), 2, now.addSecs(60));
  insertGrant(QStringLiteral("late"), QStringLiteral("u1"), QStringLiteral("accelerate"), 1, now.addSecs(3600));
  insertGrant(QStringLiteral("revoked"), QStringLiteral("u1"), QStringLiteral("concurrency"), 5, now.addSecs(3600),
              true);
  // Expires exactly at the current time, which already counts as ended: a grant is active only
  // while its expiry lies ahead.
  insertGrant(QStringLiteral("ended"), QStringLiteral("u1"), QStringLiteral("concurrency"), 5, now);
  insertGrant(QStringLiteral("other"), QStringLiteral("u2"), QStringLiteral("concurrency"), 5, now.addSecs(3600));

  ASSERT_TRUE(awaitTask(ads()->loadRewardLedger()).isSuccess());
  std::vector<RewardGrant> active = ads()->activeRewardGrants();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0].kind, RewardKind::accelerate);  // latest expiry first
  EXPECT_EQ(active[1].value, 2);
  // A local copy, so that begin, end and the iterator found between them belong to one container.
  const auto records = sink->records();
  const auto loaded = std::find_if(records.begin(), records.end(), [](const LogRecord &r) {
    return r.message == QStringLiteral("reward ledger loaded");
  });
  ASSERT_NE(loaded, records.end());
  EXPECT_EQ(loaded->data, (JsonMap{{"active", 2}}));

  // An expired grant leaves without a reload; the entitlements read this very ledger.
  clock.advance(seconds(61));
  // The clock now stands one second past the 60-second grant, so only the one with 3600 seconds is
  // left. The list is filtered by time when it is asked for, not just when the ledger is loaded.
  EXPECT_EQ(ads()->activeRewardGrants().size(), 1u);
  ScopedFeatureHooks hooks;
  installAdHooks(*hooks);
  // Compares addresses, not contents: the hook must hand out the service object itself as the
  // ledger, otherwise a later load or expiry would not reach the readers of this provider.
  EXPECT_EQ(container->read(activeRewardGrantsProvider).get(), static_cast<const RewardGrantLedger *>(ads().get()));

  // Without a user the lists are empty and the second load empties the ledger.
  awaitTask(container->read(sessionStoreProvider)->setCurrentUserId(std::nullopt));
  // Being signed out is not an error: the load succeeds and replaces the previous user's grants
  // with nothing.
  ASSERT_TRUE(awaitTask(ads()->loadRewardLedger()).isSuccess());
  EXPECT_TRUE(ads()->ledger().empty());
  EXPECT_TRUE(awaitTask(ads()->rewardGrants()).value().empty());
}

// Three events are tracked and two are stored. The click comes before the switch is turned off,
// the impression after it is dropped although the call still reports success, and the settled
// event is written regardless of the switch.
TEST_F(AdvertisementServiceTest, EventsFollowTheAdsSwitchButSettledAlwaysCounts) {
  signIn(QStringLiteral("u1"));
  ASSERT_TRUE(awaitTask(ads()->trackEvent(QStringLiteral("mock"), QStringLiteral("p1"), {{"k", 1}}, AdEventType::click,
                                          QStringLiteral("r1")))
                  .isSuccess());
  applyConfig({{"ads.enabled", false}});
  ASSERT_TRUE(awaitTask(ads()->trackEvent(QStringLiteral("mock"), QStringLiteral("p1"), {}, AdEventType::impression))
                  .isSuccess());
  ASSERT_TRUE(
      awaitTask(ads()->trackEvent(QStringLiteral("mock"), QStringLiteral("p1"), {}, AdEventType::settled)).isSuccess());

  const auto events = awaitTask(ads()->adEvents()).value();
  ASSERT_EQ(events.size(), 2u);
  QStringList types;
  for (const auto &event : events) types << wireText(event.eventType);
  EXPECT_TRUE(types.contains(QStringLiteral("click")) && types.contains(QStringLiteral("settled")));
  // The test does not depend on the order in which the two events come back, so it picks the click
  // by its type.
  const AdEvent &click = events[0].eventType == AdEventType::click ? events[0] : events[1];
  EXPECT_EQ(click.userId, QStringLiteral("u1"));
  EXPECT_EQ(click.requestId, QStringLiteral("r1"));
  EXPECT_EQ(click.appVersion, QStringLiteral("1.0.0"));
  EXPECT_EQ(click.extra, (nlohmann::json{{"k", 1}}));
  // The event has only been stored locally; nothing has marked it as synced yet.
  EXPECT_FALSE(click.syncedAt.has_value());
  // The row id and the idempotency key are separate values, so one cannot stand in for the other.
  EXPECT_NE(click.id, click.idempotencyKey);
  EXPECT_FALSE(click.deviceId.value_or(QString()).isEmpty());
}

// Covers two separate gates, the reward switch in the configuration and the flag on the placement
// itself. Each refuses before a session request is sent, and the reason in the error details tells
// them apart.
TEST_F(AdvertisementServiceTest, AStartBehindAClosedGateSendsNothingAndRecordsNothing) {
  signIn();
  applyConfig({{"ads.reward.enabled", false}});
  const auto refused = awaitTask(ads()->startSession(placement()));
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(refused.error()->code(), AppErrorCode::entitlementRequired);
  EXPECT_EQ(refused.error()->details(), (JsonMap{{"reason", "ad_reward_disabled"}}));
  EXPECT_EQ(requests("POST", QStringLiteral("/ad/sessions")), 0);
  EXPECT_TRUE(eventRows().empty());

  // An empty configuration removes the override, so the reward gate is open again and the refusal
  // that follows can only come from the placement.
  applyConfig(nlohmann::json::object());
  const auto disabled = awaitTask(ads()->startSession(placement(false)));
  ASSERT_TRUE(disabled.isFailure());
  EXPECT_EQ(disabled.error()->details(), (JsonMap{{"reason", "ad_placement_unavailable"}}));
  EXPECT_EQ(requests("POST", QStringLiteral("/ad/sessions")), 0);
  // One line for each of the two refusals.
  EXPECT_EQ(logged(QStringLiteral("start reward session failed")), 2);
}

TEST_F(AdvertisementServiceTest, ARewardedAnswerStoresTheImpressionThenTheReward) {
  signIn();
  // The id contains a slash on purpose, to show below that it is escaped when it becomes part of a
  // path.
  service.script(
      "POST", QStringLiteral("/ad/sessions"),
      FakeReply::json(
          200,
          {{"id", "a/b"}, {"provider", "mock"}, {"placement", "p1"}, {"requestId", "req-9"}, {"status", "CREATED"}}));
  const auto started = awaitTask(ads()->startSession(placement()));
  ASSERT_TRUE(started.isSuccess());
  const nlohmann::json sent = service.received(QStringLiteral("/ad/sessions")).front().json();
  EXPECT_EQ(sent["placement"], "p1");
  EXPECT_FALSE(sent.value("deviceId", std::string()).empty());

  // Two answers are queued for the same route and served in order, so the first poll sees
  // COMPLETED and the second REWARDED.
  service.script(
      "POST", QStringLiteral("/ad/sessions/:id/complete"),
      FakeReply::json(
          200,
          {{"id", "a/b"}, {"provider", "mock"}, {"placement", "p1"}, {"requestId", "req-9"}, {"status", "COMPLETED"}}));
  service.script("POST", QStringLiteral("/ad/sessions/:id/complete"),
                 FakeReply::json(200, {{"id", "a/b"},
                                       {"provider", "mock"},
                                       {"placement", "p1"},
                                       {"requestId", "req-9"},
                                       {"status", "REWARDED"},
                                       {"rewardType", "ACCELERATE"}}));
  EXPECT_EQ(awaitTask(ads()->pollSession(QStringLiteral("a/b"))).value().status, AdSessionStatus::completed);
  EXPECT_EQ(awaitTask(ads()->pollSession(QStringLiteral("a/b"))).value().status, AdSessionStatus::rewarded);
  // The id stays one path segment.
  EXPECT_TRUE(sentPaths().contains(QStringLiteral("/ad/sessions/a%2Fb/complete")));

  // Sorting by the numeric value of the type gives fixed positions to check: request, the
  // impressions, then the reward. The two impressions compare equal and may end up in either
  // order, so only what they share is checked.
  std::vector<AdEvent> events = awaitTask(ads()->adEvents()).value();
  std::sort(events.begin(), events.end(),
            [](const AdEvent &a, const AdEvent &b) { return int(a.eventType) < int(b.eventType); });
  // Starting the session stores the request, the COMPLETED poll one impression, and the REWARDED
  // poll another impression plus the reward: 1 + 1 + 2 = 4.
  ASSERT_EQ(events.size(), 4u);  // request, two impressions, one reward
  EXPECT_EQ(events[0].eventType, AdEventType::request);
  // The CREATED answer carried no reward type, so this one comes from the placement passed to the
  // start.
  EXPECT_EQ(events[0].extra, (nlohmann::json{{"rewardType", "ACCELERATE"}}));
  EXPECT_EQ(events[1].eventType, AdEventType::impression);
  EXPECT_EQ(events[3].eventType, AdEventType::rewardComplete);
  EXPECT_EQ(events[3].requestId, QStringLiteral("req-9"));
  EXPECT_EQ(events[3].extra, (nlohmann::json{{"rewardResult", "granted"}, {"rewardType", "ACCELERATE"}}));
}

TEST_F(AdvertisementServiceTest, DisplayGrantsAndImpressionsCarryOnlyWhatIsKnown) {
  signIn();
  const auto grant = awaitTask(ads()->authorizeDisplayAd(std::nullopt, QStringLiteral("mine_banner")));
  ASSERT_TRUE(grant.isSuccess());
  EXPECT_TRUE(grant.value().isUsable(clock.nowLocal().addSecs(-1)));
  // The absent first argument is left out of the body altogether instead of being sent as null.
  EXPECT_EQ(service.received(QStringLiteral("/ad/display/authorize")).front().json(),
            (nlohmann::json{{"placementId", "mine_banner"}}));

  // An empty grant id returns success without a request, so callers need not check for a grant
  // first.
  ASSERT_TRUE(awaitTask(ads()->recordDisplayImpression(QString(), std::nullopt, 5, std::nullopt)).isSuccess());
  EXPECT_EQ(requests("POST", QStringLiteral("/ad/display/impression")), 0);  // no grant, nothing to report
  // The empty text and the negative number both count as unknown and are dropped, leaving the
  // grant id and the request id. The body is compared byte by byte, so key order matters too.
  ASSERT_TRUE(
      awaitTask(ads()->recordDisplayImpression(QStringLiteral("g1"), QString(), -1, QStringLiteral("r"))).isSuccess());
  EXPECT_EQ(service.received(QStringLiteral("/ad/display/impression")).front().body,
            QByteArray(R"({"grantId":"g1","requestId":"r"})"));
}

}  // namespace
}  // namespace ovra
