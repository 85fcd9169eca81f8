// What the ads feature reads from the service, the configuration and the native side: each reader is
// lenient, and each table row is one case that a plausible mistake would break.
#include "app/growth/domain/ads/ad_records.h"
#include "app/core/config/remote_config.h"
#include "app/growth/domain/ads/advertisement_gromore.h"
#include "app/growth/domain/ads/display_ad_records.h"
#include "app/growth/domain/ads/reward_ad_placement.h"
#include "app/growth/domain/ads/reward_ad_provider.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using J = nlohmann::json;

// These tests hand raw input to the readers of the ads feature and check the records that come
// out: JSON answers, stored rows, configuration values and argument maps from the native side. The
// common pattern is that bad or absent input ends in a defined default, an empty optional or a
// dropped entry instead of an error. Configuration cases go through adsConfigWith, which wraps a
// single key in a schema 2 response so that the value takes the route through RemoteConfig.
RemoteConfig adsConfigWith(const char *key, J value) {
  return RemoteConfig::fromResponse(J{{"schemaVersion", 2}, {"values", {{key, std::move(value)}}}});
}

TEST(AdRecords, SessionAnswersReadLeniently) {
  const AdSession bare = AdSession::fromJson(J::object());
  EXPECT_EQ(bare.provider, QStringLiteral("unknown"));
  EXPECT_EQ(bare.status, AdSessionStatus::unknown);
  // An absent reward type stays empty, which differs from a type that is present but not
  // recognised; that one reads as unknown further down.
  EXPECT_FALSE(bare.rewardType.has_value());
  EXPECT_EQ(bare.expiresAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));  // so it counts as expired
  EXPECT_FALSE(bare.reward.has_value());

  EXPECT_EQ(AdSession::fromJson({{"status", "rewarded"}}).status, AdSessionStatus::unknown);  // exact match only
  EXPECT_EQ(AdSession::fromJson({{"status", "REWARDED"}}).status, AdSessionStatus::rewarded);
  EXPECT_EQ(AdSession::fromJson({{"provider", ""}}).provider, QStringLiteral("unknown"));
  // Surrounding spaces are trimmed and the short name is accepted as an alias. The next line adds
  // the snake_case key and upper case.
  EXPECT_EQ(AdSession::fromJson({{"rewardType", " capacity "}}).rewardType, AdRewardType::extraCapacity);
  EXPECT_EQ(AdSession::fromJson({{"reward_type", "CONCURRENCY"}}).rewardType, AdRewardType::extraConcurrentTask);
  EXPECT_EQ(AdSession::fromJson({{"rewardType", "points"}}).rewardType, AdRewardType::unknown);

  // Numbers may arrive as strings, so "10" reads as 10, but the flag is stricter. A payload that
  // is not an object is replaced by one, so later lookups by key keep working.
  const AdSession rewarded = AdSession::fromJson(
      {{"reward", {{"stoneAmount", "10"}, {"stoneBonus", 2}, {"stoneCapped", "true"}}}, {"payload", J::array()}});
  ASSERT_TRUE(rewarded.reward.has_value());
  EXPECT_EQ(rewarded.reward->stoneAmount, 10);
  EXPECT_EQ(rewarded.reward->stoneBonus, 2);
  EXPECT_FALSE(rewarded.reward->stoneCapped);  // only a JSON true counts
  EXPECT_TRUE(rewarded.payload.is_object());
}

TEST(AdRecords, TodaysFiguresReadEveryFormOrZero) {
  EXPECT_EQ(AdRewardHistory::fromJson(J::object()).today, AdRewardStatus{});
  // An array where an object belongs gives the same zero figures as an absent one.
  EXPECT_EQ(AdRewardHistory::fromJson({{"today", J::array({1, 2})}}).today, AdRewardStatus{});
  // Mixes snake_case and camelCase keys and a number sent as a string, all in one answer.
  const AdRewardStatus status = AdRewardHistory::fromJson({{"today",
                                                            {{"rewarded", 2},
                                                             {"cooldown_remaining_seconds", "45"},
                                                             {"next_reward_amount", 6},
                                                             {"cooldownSeconds", 30}}}})
                                    .today;
  EXPECT_EQ(status.rewarded, 2);
  EXPECT_EQ(status.cooldownRemainingSeconds, 45);
  EXPECT_EQ(status.nextRewardAmount, 6);
  EXPECT_EQ(status.cooldownSeconds, 30);
}

TEST(AdRecords, EventRowsReadBackTheirTypeAndExtra) {
  db::AdEventRow row;
  row.eventType = QStringLiteral("load_success");
  row.extraJson = QStringLiteral("{\"a\":1}");
  EXPECT_EQ(AdEvent::fromRow(row).eventType, AdEventType::loadSuccess);
  EXPECT_EQ(AdEvent::fromRow(row).extra, (J{{"a", 1}}));
  row.eventType = QStringLiteral("LOAD_SUCCESS");
  // Stored names match by exact case, and one that is not recognised falls back to request.
  EXPECT_EQ(AdEvent::fromRow(row).eventType, AdEventType::request);
  // Text that does not parse and valid JSON that is not an object are treated alike: the event is
  // still read, without its extra data.
  for (const char *text : {"not json", "[1,2]", ""}) {
    row.extraJson = QString::fromUtf8(text);
    EXPECT_FALSE(AdEvent::fromRow(row).extra.has_value()) << text;
  }
  db::AdRewardGrantRow grant;
  grant.kind = QStringLiteral("something else");
  // An unrecognised kind in a stored grant reads as concurrency.
  EXPECT_EQ(AdRewardGrant::fromRow(grant).kind, RewardKind::concurrency);
}

TEST(AdRecords, PlacementsDropUnusableEntriesAndSortWithDefaults) {
  const auto single =
      readRewardAdPlacements(adsConfigWith("ads.placements", J::array({{{"id", " p1 "}, {"rewardType", "capacity"}}})));
  ASSERT_EQ(single.size(), 1u);
  // The id is trimmed, and the absent fields take their defaults: an unknown provider, enabled,
  // and sort 1 as the first entry kept.
  EXPECT_EQ(single[0],
            (RewardAdPlacement{QStringLiteral("p1"), AdRewardType::extraCapacity, QStringLiteral("unknown"), true, 1}));

  // The dropped entry does not count for the next one's default sort.
  const auto sorted = readRewardAdPlacements(adsConfigWith(
      "ads.placements", J::array({{{"id", "c"}, {"rewardType", "ACCELERATE"}, {"sort", 3}},
                                  {{"id", "bad"}, {"rewardType", "points"}},
                                  {{"id", "b"}, {"rewardType", "ACCELERATE"}},
                                  "not an object",
                                  {{"id", "a"}, {"rewardType", "ACCELERATE"}, {"sort", 1}, {"enabled", "no"}}})));
  // Five entries go in. The one with an unrecognised reward type and the bare string are dropped,
  // and neither spoils the rest.
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0].id, QStringLiteral("a"));
  // Absent means enabled, as in the single entry above, but a value that is present and not a JSON
  // true, here the string "no", disables it.
  EXPECT_FALSE(sorted[0].enabled);
  EXPECT_EQ(sorted[1].id, QStringLiteral("b"));
  // b is third in the array but second among the kept ones, so its default is 2. That puts it
  // between a with 1 and c with 3; counting the dropped entry would give it 3 and tie it with c.
  EXPECT_EQ(sorted[1].sort, 2);
  EXPECT_EQ(sorted[2].id, QStringLiteral("c"));
  // A value that is not an array yields no placements.
  EXPECT_TRUE(readRewardAdPlacements(adsConfigWith("ads.placements", "p1")).empty());
}

TEST(AdRecords, ProvidersArePickedByNameAndTheMockCountsItsPayload) {
  // Constructed with a null argument, and such a provider reports itself unavailable below.
  auto gromore = std::make_shared<AdvertisementGromore>(nullptr);
  const RewardAdProviderRegistry registry(gromore);
  for (const char *name : {" mock ", "DEMO", ""})
    EXPECT_NE(dynamic_cast<MockRewardAdProvider *>(registry.lookup(QString::fromUtf8(name)).get()), nullptr) << name;
  // Compares pointers: the registry must hand back the very instance it was given, not a new one
  // of the same type.
  EXPECT_EQ(registry.lookup(QStringLiteral("Pangle")), gromore);
  // An unrecognised name still gets a provider object, so the caller can ask isAvailable() without
  // a null check first.
  EXPECT_FALSE(registry.lookup(QStringLiteral("other"))->isAvailable());
  EXPECT_FALSE(gromore->isAvailable());

  const MockRewardAdProvider mock;
  // Strings holding a whole number are read, values above 30 are capped and fractions are cut, so
  // 3.9 gives 3. Zero, negative, unreadable and absent values fall back to 5; "1.5" is among these
  // because as a string it is not a whole number.
  const struct {
    J payload;
    int seconds;
  } cases[] = {{{{"mockDurationSeconds", "12"}}, 12},
               {{{"mockDurationSeconds", 45}}, 30},
               {{{"mockDurationSeconds", 3.9}}, 3},
               {{{"mockDurationSeconds", 0}}, 5},
               {{{"mockDurationSeconds", -2}}, 5},
               {{{"mockDurationSeconds", "1.5"}}, 5},
               {J::object(), 5}};
  for (const auto &c : cases) {
    AdSession session;
    session.payload = c.payload;
    EXPECT_EQ(mock.countdownSeconds(session), c.seconds) << c.payload.dump();
  }
}

TEST(DisplayAdRecords, UnitsKeepBannersOnlyAndTheFirstOfAnIdDecides) {
  const auto units = readDisplayAdUnits(
      adsConfigWith("ads.display.units",
                    J::array({{{"id", "a"}, {"type", " Banner "}, {"slotId", "123"}},
                              {{"id", "v"}, {"type", "video"}, {"slotId", "1"}},
                              {{"id", ""}, {"type", "banner"}, {"slotId", "1"}},
                              {{"id", "dup"}, {"type", "banner"}, {"slotId", "2"}, {"enabled", false}, {"sort", 0}},
                              {{"id", "dup"}, {"type", "banner"}, {"slotId", "3"}},
                              {{"id", "blank"}, {"type", "banner"}, {"slotId", "  "}}})));
  // The video unit is gone, while the disabled unit, its duplicate and the one with a blank slot
  // remain. Those are sorted out later, by the lookup and by isUsable().
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].id, QStringLiteral("dup"));  // sort 0 first
  // This is a, whose default sort is 1 because it was the first entry kept.
  EXPECT_EQ(units[1].sort, 1);
  // The lookup does not go on to the enabled second entry, so disabling the first one really
  // switches the id off.
  EXPECT_FALSE(displayAdUnitOf(units, QStringLiteral("dup")).has_value());  // the disabled first one decides
  EXPECT_TRUE(displayAdUnitOf(units, QStringLiteral("a"))->isUsable());
  // The slot is just spaces. The unit is still found, so the dereference holds, but it cannot be
  // used.
  EXPECT_FALSE(displayAdUnitOf(units, QStringLiteral("blank"))->isUsable());
  // The built-in units are there without any configuration.
  EXPECT_TRUE(displayAdUnitOf(readDisplayAdUnits(RemoteConfig::bundled()), QStringLiteral("mine_banner"))->isUsable());
}

TEST(DisplayAdRecords, GrantsTimingsAndHeightsStayInTheirRanges) {
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_FALSE(DisplayAdGrant::fromJson({{"allowed", true}}).isUsable(now));  // no grant id
  // A grant without an expiry time does not expire; the next case has one in the past and is
  // refused.
  EXPECT_TRUE(DisplayAdGrant::fromJson({{"allowed", true}, {"grantId", "g"}}).isUsable(now));
  EXPECT_FALSE(DisplayAdGrant::fromJson({{"allowed", true}, {"grantId", "g"}, {"expiresAt", "2020-01-01T00:00:00Z"}})
                   .isUsable(now));
  // The delay is held between 1 second and one hour, so a 0 from the service cannot cause a tight
  // retry loop. An absent value gives 15 seconds.
  EXPECT_EQ(DisplayAdGrant::fromJson({{"retryAfterSeconds", 0}}).retryDelay(), std::chrono::seconds(1));
  EXPECT_EQ(DisplayAdGrant::fromJson({{"retryAfterSeconds", 99999}}).retryDelay(), std::chrono::seconds(3600));
  EXPECT_EQ(DisplayAdGrant::fromJson(J::object()).retryDelay(), std::chrono::seconds(15));

  const auto firstShowZero = DisplayAdTimings::of(adsConfigWith("ads.display.firstShowSeconds", 0));
  // Zero is a valid setting here and means no wait, so it must not be mistaken for an absent
  // value. The upper limit is 60 seconds.
  EXPECT_EQ(firstShowZero.firstShow, std::chrono::seconds(0));
  EXPECT_EQ(DisplayAdTimings::of(adsConfigWith("ads.display.firstShowSeconds", 100)).firstShow,
            std::chrono::seconds(60));
  // The carousel has a lower limit of 5 seconds, so 2 is raised.
  EXPECT_EQ(DisplayAdTimings::of(adsConfigWith("ads.display.carouselSeconds", 2)).carousel, std::chrono::seconds(5));

  const auto height = [](EncodableValue arguments, double screen) { return reportedBannerHeight(arguments, screen); };
  // A reported height of 20 is raised to the minimum of 40.
  EXPECT_EQ(height(EncodableMap{{"heightDp", EncodableValue(20.0)}}, 1248), 40);
  // Integers are accepted as well as doubles. The upper limit depends on the screen: 1000 becomes
  // 140 at a width of 1248 but 60 at 408.
  EXPECT_EQ(height(EncodableMap{{"heightDp", EncodableValue(int32_t(1000))}}, 1248), 140);
  EXPECT_EQ(height(EncodableMap{{"heightDp", EncodableValue(1000.0)}}, 408), 60);
  // Unlike the JSON readers, this one does not parse strings: the text "90" counts as no height
  // and gives 0.
  EXPECT_EQ(height(EncodableMap{{"heightDp", EncodableValue(std::string("90"))}}, 1248), 0);
  EXPECT_EQ(height(EncodableValue(), 1248), 0);

  const auto ecpm = [](EncodableValue value) {
    return DisplayImpressionReport::fromArguments(
        EncodableMap{{"ecpm", std::move(value)}, {"adPlatform", EncodableValue(std::string(" x "))}});
  };
  // Here a numeric string is accepted and rounded to the nearest whole number, so "12.6" gives 13
  // and not 12.
  EXPECT_EQ(ecpm(EncodableValue(std::string("12.6"))).ecpmCents, 13);
  // A negative value is dropped instead of being clamped to zero, so it cannot pass for a real
  // figure; text that is no number is dropped too.
  EXPECT_FALSE(ecpm(EncodableValue(int32_t(-1))).ecpmCents.has_value());
  EXPECT_FALSE(ecpm(EncodableValue(std::string("abc"))).ecpmCents.has_value());
  EXPECT_EQ(ecpm(EncodableValue(7.0)).adPlatform, QStringLiteral("x"));
}

}  // namespace
}  // namespace ovra
