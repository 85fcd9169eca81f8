/*
 * Feeds hand-written JSON to the record types' fromJson readers and checks the values that come
 * out, with no service, database or event loop involved. The readers forgive a lot: numbers may
 * arrive as text, keys may be in camel or snake case, and unusable values turn into defaults
 * instead of errors. The tests pin down which default each bad input gets, since callers can't
 * tell a default from a real value afterwards. Some also check the text form, the name lookups and
 * a full trip back through toJson.
 */
#include "app/account/domain/auth/account_snapshot.h"

#include <gtest/gtest.h>

namespace ovra::account_records_test {

using nlohmann::json;

// Missing or unreadable dates of users and packs are read as this moment, so the date fields
// compared with it hold a value even when the input had none.
QDateTime epoch() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }

// One row of the table below: an input object and the check to run on the User read from it.
struct UserCase {
  const char *name;
  json input;
  std::function<void(const User &)> check;
};

// Google Test makes one test per UserCase, so a failing input is reported under its own name.
class UserFromJson : public ::testing::TestWithParam<UserCase> {};

// The assertions sit inside check, which lets a single body serve rows that look at different
// fields.
TEST_P(UserFromJson, ReadsLeniently) { GetParam().check(User::fromJson(GetParam().input)); }

// "ACTIVE" and "frozen" both end as active, so an unknown word never locks a user out; "disabled"
// has to be recognised to have effect. The capacity is accepted under base_capacity, while
// base_capacity_bytes is ignored and leaves 0. A key holding null counts as missing, which lets
// the next spelling supply the value.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserFromJson,
    ::testing::Values(
        UserCase{"capacityAsText", json{{"id", "u"}, {"base_capacity", "1024"}},
                 [](const User &u) { EXPECT_EQ(u.baseCapacityBytes, 1024); }},
        UserCase{"longSnakeKeyIgnored", json{{"id", "u"}, {"base_capacity_bytes", 1024}},
                 [](const User &u) { EXPECT_EQ(u.baseCapacityBytes, 0); }},
        UserCase{"statusInCapitals", json{{"status", "ACTIVE"}},
                 [](const User &u) { EXPECT_EQ(u.status, UserStatus::active); }},
        UserCase{"statusUnknownWord", json{{"status", "frozen"}},
                 [](const User &u) { EXPECT_EQ(u.status, UserStatus::active); }},
        UserCase{"statusDisabled", json{{"status", "disabled"}},
                 [](const User &u) { EXPECT_EQ(u.status, UserStatus::disabled); }},
        UserCase{"noCreatedAt", json{{"id", "u"}}, [](const User &u) { EXPECT_EQ(u.createdAt, epoch()); }},
        UserCase{"unreadableCreatedAt", json{{"created_at", "yesterday"}},
                 [](const User &u) { EXPECT_EQ(u.createdAt, epoch()); }},
        UserCase{"createdAtAsMillis", json{{"createdAt", 86400000}},
                 [](const User &u) { EXPECT_EQ(u.createdAt, QDateTime::fromMSecsSinceEpoch(86400000, Qt::UTC)); }},
        UserCase{"nullKeyFallsThrough", json{{"avatarUrl", nullptr}, {"avatar", "preset:gem"}},
                 [](const User &u) { EXPECT_EQ(u.avatarUrl, QStringLiteral("preset:gem")); }},
        UserCase{"numericIdAsText", json{{"id", 42}, {"nickname", ""}},
                 [](const User &u) {
                   // A numeric id is turned into its decimal text, 42 into "42".
                   EXPECT_EQ(u.id, QStringLiteral("42"));
                   // An empty nickname stays an empty string, while the absent email becomes
                   // nullopt, so the two fields treat "nothing" differently.
                   EXPECT_EQ(u.nickname, QString());
                   EXPECT_EQ(u.email, std::nullopt);
                 }}),
    [](const ::testing::TestParamInfo<UserCase> &info) { return std::string(info.param.name); });

// Precedence is settled per field: the top level has an access token and wins there, yet the
// refresh token and the lifetime still come from the nested object.
TEST(AuthTokensTest, TopLevelTokenWinsOverNestedOne) {
  const AuthTokens tokens = AuthTokens::fromJson(json{
      {"accessToken", "top"}, {"tokens", {{"accessToken", "nested"}, {"refresh_token", "r"}, {"expires_in", "90"}}}});
  EXPECT_EQ(tokens.accessToken, QStringLiteral("top"));
  EXPECT_EQ(tokens.refreshToken, QStringLiteral("r"));
  // The lifetime arrives as the text "90" under a snake case key and is read as a number.
  EXPECT_EQ(tokens.expiresIn, 90);
  // The text form tells only whether the tokens are there.
  EXPECT_EQ(tokens.toString(), QStringLiteral("AuthTokens(access: true, refresh: true)"));
}

TEST(AccountSnapshotTest, ReadsUserFromTopLevelAndPacksFromTheirKeys) {
  // With no "user" object the top level itself is read as the user. The null "capacityPacks" gives
  // way to "capacity_packs".
  const AccountSnapshot top = AccountSnapshot::fromJson(
      json{{"id", "u-9"}, {"capacityPacks", nullptr}, {"capacity_packs", json::array({{{"id", "p1"}}, 3, "x"})}});
  EXPECT_EQ(top.user.id, QStringLiteral("u-9"));
  // Of the three list elements only the object makes a pack; 3 and "x" are skipped without failing
  // the rest.
  ASSERT_EQ(top.capacityPacks.size(), 1u);
  EXPECT_EQ(top.capacityPacks[0].id, QStringLiteral("p1"));
  EXPECT_EQ(top.toString(), QStringLiteral("AccountSnapshot(u-9, membership: null, packs: 1)"));

  // "capacity_packs" is read only when "capacityPacks" is missing or null; a non-list gives no packs.
  const AccountSnapshot both = AccountSnapshot::fromJson(json{{"user", {{"id", "u-1"}}},
                                                              {"capacityPacks", json::array({{{"id", "a"}}})},
                                                              {"capacity_packs", json::array({{{"id", "b"}}})}});
  // The two lists are not merged: "a" is taken and "b" is dropped.
  ASSERT_EQ(both.capacityPacks.size(), 1u);
  EXPECT_EQ(both.capacityPacks[0].id, QStringLiteral("a"));
  EXPECT_TRUE(AccountSnapshot::fromJson(json{{"capacityPacks", "p1"}}).capacityPacks.empty());
}

TEST(EmailCodeRequestTest, DefaultsAndTextValues) {
  // An answer with no fields counts as a sent code with a wait of 60 seconds.
  const EmailCodeRequest empty = EmailCodeRequest::fromJson(json::object());
  EXPECT_TRUE(empty.sent);
  EXPECT_EQ(empty.resendAfterSeconds, 60);
  const EmailCodeRequest texts = EmailCodeRequest::fromJson(json{{"sent", "no"}, {"resendAfterSeconds", "90"}});
  // The word "no" is understood as false; falling back to the default here would give true.
  EXPECT_FALSE(texts.sent);
  EXPECT_EQ(texts.resendAfterSeconds, 90);
}

// Unlike the user's status, an unknown membership status does not fall back to active, so a
// misspelt word can't grant anything.
TEST(MembershipRecordTest, NamesAreExactAndFallBack) {
  const Membership m = Membership::fromJson(
      json{{"id", "m"}, {"user_id", "u"}, {"tier", "vip"}, {"status", "ACTIVE"}, {"source", "gift"}, {"plan_id", ""}});
  EXPECT_EQ(m.userId, QStringLiteral("u"));
  EXPECT_EQ(m.tier, MembershipTier::vip);
  // "ACTIVE" does not match because names are compared with their case, and none is the fallback.
  EXPECT_EQ(m.status, MembershipStatus::none);
  // "gift" is no known source, so system takes its place.
  EXPECT_EQ(m.source, MembershipSource::system);
  // An empty plan id is read as no plan, unlike the empty nickname above.
  EXPECT_EQ(m.planId, std::nullopt);
  // The vip tier alone is not enough; the status has to be active as well.
  EXPECT_FALSE(m.isActiveVipAt(QDateTime::currentDateTimeUtc()));

  Membership active = m;
  active.status = MembershipStatus::active;
  // One fixed moment serves as both the end and the time asked about, which makes the boundary
  // check exact.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  EXPECT_TRUE(active.isActiveVipAt(now));  // no end
  active.expireAt = now;
  EXPECT_FALSE(active.isActiveVipAt(now));  // ends exactly now
  EXPECT_EQ(capacityPackStatusFromName(QStringLiteral("gracePeriod")), CapacityPackStatus::gracePeriod);
  // A single letter in the wrong case misses gracePeriod and lands on active, the fallback for
  // packs.
  EXPECT_EQ(capacityPackStatusFromName(QStringLiteral("graceperiod")), CapacityPackStatus::active);
}

TEST(CapacityPackRecordTest, MissingDatesAreTheEpochAndJsonRoundTrips) {
  const CapacityPack pack =
      CapacityPack::fromJson(json{{"id", "p"}, {"capacity", "2048"}, {"grace_end_at", "2027-01-02T00:00:00Z"}});
  EXPECT_EQ(pack.capacityBytes, 2048);
  EXPECT_EQ(pack.startAt, epoch());
  EXPECT_EQ(pack.expireAt, epoch());
  // The grace end is optional, so it is checked for presence rather than compared with the epoch.
  ASSERT_TRUE(pack.graceEndAt.has_value());
  EXPECT_EQ(pack.status, CapacityPackStatus::active);
  // Going through dump and parse proves that the written text can be read back, not just the
  // in-memory object.
  EXPECT_EQ(CapacityPack::fromJson(json::parse(pack.toJson().dump())), pack);
  EXPECT_EQ(pack.toString(), QStringLiteral("CapacityPack(p, 2048B, expire: 1970-01-01T00:00:00.000Z)"));
}

}  // namespace ovra::account_records_test
