/*
 * Runs the rights calculation on hand-built inputs and checks tier, capacities, concurrency and
 * cards. A table of cases feeds memberships, packs, reward grants, statement figures and
 * configuration through one parameterized test, which sets the time and compares five result
 * fields. Separate tests check what a membership passes on to the result, a configured value that
 * cannot be read, the time window in which a pack counts, and how a JSON statement becomes figures
 * and local packs. The builders fix whatever a case does not vary, so a row shows the numbers that
 * decide its outcome.
 */
#include "app/account/domain/rights/entitlement_service.h"
#include "app/account/domain/rights/server_entitlement.h"
#include "app/core/config/config_errors.h"
#include "support/clock/fake_clock.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// The cast comes before the shift because a plain int has 32 bits here and cannot hold 2^40.
constexpr qint64 kTiB = qint64(1) << 40;
// Starts and ends are written as offsets from this fixed instant, so the results do not depend on
// the day the tests run.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

// Puts the values into the envelope that fromResponse reads. A row with `{}` as its configuration
// passes a JSON null here, and those rows expect the built-in limits.
RemoteConfig configWith(const nlohmann::json &values) {
  return RemoteConfig::fromResponse(nlohmann::json{{"schemaVersion", 2}, {"values", values}});
}

// Only the expiry varies. The source is invite so that a later test can recognise it in the
// result.
Membership vipMembership(std::optional<QDateTime> end) {
  Membership m;
  m.id = QStringLiteral("m-1");
  m.tier = MembershipTier::vip;
  m.status = MembershipStatus::active;
  m.source = MembershipSource::invite;
  m.expireAt = end;
  return m;
}

// With the status active by default, time alone decides whether a pack counts. Every pack gets the
// same id, and the row with two of them still expects both sizes added up.
CapacityPack packOf(qint64 bytes, QDateTime start, QDateTime end,
                    CapacityPackStatus status = CapacityPackStatus::active) {
  CapacityPack p;
  p.id = QStringLiteral("p");
  p.capacityBytes = bytes;
  p.startAt = start;
  p.expireAt = end;
  p.status = status;
  return p;
}

// Expires an hour after kNow, so it is live when the calculation runs; the expired row builds its
// own grant that ends exactly at kNow.
RewardGrant concurrencyGrant(qint64 value) { return RewardGrant{RewardKind::concurrency, kNow.addSecs(3600), value}; }

// Rows fill this by position, so a new or moved field shifts the meaning of every row. The five
// fields after the configuration are the expected results.
struct ComputeCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char *name;
  EntitlementInputs inputs;
  nlohmann::json config;
  MembershipTier tier;
  qint64 base;
  qint64 pack;
  int concurrency;
  int cards;
};

class EntitlementComputeTest : public ::testing::TestWithParam<ComputeCase> {};

TEST_P(EntitlementComputeTest, ComputesTheRightsFromSnapshotsStatementAndConfiguration) {
  testing::FakeClock clock;
  EntitlementService service(clock);
  // GetParam returns a const reference, so the case is copied before its time is filled in.
  ComputeCase c = GetParam();
  c.inputs.now = kNow;
  const Entitlements e = service.compute(c.inputs, configWith(c.config));
  EXPECT_EQ(e.tier, c.tier);
  EXPECT_EQ(e.baseCapacityBytes, c.base);
  EXPECT_EQ(e.packCapacityBytes, c.pack);
  EXPECT_EQ(e.concurrency, c.concurrency);
  EXPECT_EQ(e.accelerationCards, c.cards);
}

// Leaves `now` for the caller to set. The server figures go by position: cards, base bytes,
// concurrency, pack bytes; a zero adds nothing to the result.
EntitlementInputs inputs(std::optional<Membership> membership = std::nullopt, std::vector<CapacityPack> packs = {},
                         std::vector<RewardGrant> grants = {}, ServerEntitlementFigures server = {}) {
  EntitlementInputs in;
  in.membership = std::move(membership);
  in.packs = std::move(packs);
  in.grants = std::move(grants);
  in.server = server;
  return in;
}

// 100 TiB written out: 100 * 2^40 bytes.
const qint64 kFree = 109951162777600;
const qint64 kVip = 500 * kTiB;

// The rows pin how sources combine. Free concurrency is 3, and three grants of 1 give 5, not 6,
// because the extra is capped at 2. A statement's 20 is cut to 8 by the default maximum, but
// passes when 100 is configured, since that is bound to 64 and 20 fits. Packs take the larger
// side: local 1 + 1 TiB beats a statement's 1, and a statement's 3 beats local 2. A statement's
// base can raise the configured one but not lower it. Negative figures and a negative reward cap
// act as zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntitlementComputeTest,
    ::testing::Values(
        ComputeCase{"builtInFree", inputs(), {}, MembershipTier::free, kFree, 0, 3, 0},
        ComputeCase{"activeVip", inputs(vipMembership(kNow.addDays(30))), {}, MembershipTier::vip, kVip, 0, 8, 0},
        ComputeCase{
            "vipExpiredASecondAgo", inputs(vipMembership(kNow.addSecs(-1))), {}, MembershipTier::free, kFree, 0, 3, 0},
        ComputeCase{"grantsCappedByRewardExtra",
                    inputs(std::nullopt, {}, {concurrencyGrant(1), concurrencyGrant(1), concurrencyGrant(1)}),
                    {},
                    MembershipTier::free,
                    kFree,
                    0,
                    5,
                    0},
        ComputeCase{"expiredGrantAddsNothing",
                    inputs(std::nullopt, {}, {RewardGrant{RewardKind::concurrency, kNow, 2}}),
                    {},
                    MembershipTier::free,
                    kFree,
                    0,
                    3,
                    0},
        ComputeCase{"serverConcurrencyBoundByMax",
                    inputs(std::nullopt, {}, {}, {0, 0, 20, 0}),
                    {},
                    MembershipTier::free,
                    kFree,
                    0,
                    8,
                    0},
        ComputeCase{"maxAbove64IsBoundTo64",
                    inputs(std::nullopt, {}, {}, {0, 0, 20, 0}),
                    {{"task.scheduler.maxConcurrent", 100}},
                    MembershipTier::free,
                    kFree,
                    0,
                    20,
                    0},
        ComputeCase{"negativeStatementValuesCountAsZero",
                    inputs(std::nullopt, {}, {}, {-4, -1, -7, -kTiB}),
                    {},
                    MembershipTier::free,
                    kFree,
                    0,
                    3,
                    0},
        ComputeCase{
            "localPacksAboveStatement",
            inputs(std::nullopt,
                   {packOf(kTiB, kNow.addDays(-1), kNow.addDays(9)), packOf(kTiB, kNow.addDays(-1), kNow.addDays(9))},
                   {}, {0, 0, 0, kTiB}),
            {},
            MembershipTier::free,
            kFree,
            2 * kTiB,
            3,
            0},
        ComputeCase{
            "statementPacksAboveLocal",
            inputs(std::nullopt, {packOf(2 * kTiB, kNow.addDays(-1), kNow.addDays(9))}, {}, {0, 0, 0, 3 * kTiB}),
            {},
            MembershipTier::free,
            kFree,
            3 * kTiB,
            3,
            0},
        ComputeCase{"largerStatementBaseRaises",
                    inputs(std::nullopt, {}, {}, {2, kFree + 1, 0, 0}),
                    {},
                    MembershipTier::free,
                    kFree + 1,
                    0,
                    3,
                    2},
        ComputeCase{"smallerStatementBaseDoesNot",
                    inputs(std::nullopt, {}, {}, {0, kTiB, 0, 0}),
                    {},
                    MembershipTier::free,
                    kFree,
                    0,
                    3,
                    0},
        ComputeCase{"negativeRewardCapMeansNoExtra",
                    inputs(std::nullopt, {}, {concurrencyGrant(2)}),
                    {{"task.concurrency.reward.extra", -3}},
                    MembershipTier::free,
                    kFree,
                    0,
                    3,
                    0}),
    [](const ::testing::TestParamInfo<ComputeCase> &info) { return std::string(info.param.name); });

TEST(EntitlementCompute, VipResultCarriesTheMembershipsExpiryAndSourceAndFreeDoesNot) {
  testing::FakeClock clock;
  EntitlementService service(clock);
  EntitlementInputs in = inputs(vipMembership(kNow.addDays(3)));
  in.now = kNow;
  in.synced = false;
  const Entitlements vip = service.compute(in, RemoteConfig::bundled());
  EXPECT_EQ(vip.membershipExpireAt, kNow.addDays(3));
  EXPECT_EQ(vip.membershipSource, MembershipSource::invite);
  EXPECT_FALSE(vip.synced);
  // The expiry still lies three days ahead, so the status alone takes the tier away, and expiry
  // and source must vanish with it.
  in.membership->status = MembershipStatus::cancelled;
  const Entitlements free = service.compute(in, RemoteConfig::bundled());
  EXPECT_EQ(free.tier, MembershipTier::free);
  EXPECT_FALSE(free.membershipExpireAt.has_value());
  EXPECT_FALSE(free.membershipSource.has_value());
}

TEST(EntitlementCompute, AnUnreadableConfiguredIntegerFailsTheComputation) {
  testing::FakeClock clock;
  EntitlementService service(clock);
  EntitlementInputs in = inputs();
  in.now = kNow;
  // Text in place of a number must throw rather than fall back to the built-in 3, so a broken
  // configuration does not pass as a valid result.
  EXPECT_ANY_THROW(service.compute(in, configWith({{"task.concurrency.free", "many"}})));
}

// The window includes the start and excludes the grace end. With seven grace days, an expiry six
// days ago leaves one day to go at kNow, while expiry plus seven days is already outside.
TEST(CapacityPackCounting, CountsFromStartUntilGraceEndUnlessRefunded) {
  const QDateTime expiry = kNow.addDays(-6);
  struct Case {
    const char *name;
    CapacityPack pack;
    QDateTime at;
    bool counts;
  } cases[] = {
      {"sixDaysPastExpiry", packOf(1, kNow.addDays(-30), expiry), kNow, true},
      {"exactlyAtGraceEnd", packOf(1, kNow.addDays(-30), expiry), expiry.addDays(7), false},
      {"refunded", packOf(1, kNow.addDays(-1), kNow.addDays(9), CapacityPackStatus::refunded), kNow, false},
      {"startsTomorrow", packOf(1, kNow.addDays(1), kNow.addDays(9)), kNow, false},
  };
  for (const Case &c : cases) EXPECT_EQ(c.pack.countsAt(c.at, 7), c.counts) << c.name;

  CapacityPack explicitGrace = packOf(1, kNow.addDays(-30), kNow.addDays(-6));
  // From the expiry alone, -6 + 7 days would put the grace end tomorrow and the pack would count;
  // this date, a day in the past, must override that.
  explicitGrace.graceEndAt = kNow.addDays(-1);
  EXPECT_FALSE(explicitGrace.countsAt(kNow, 7)) << "an explicit grace end wins over the grace days";
}

TEST(ServerEntitlementRecord, ReadsTheStatementAndTurnsItsPacksIntoLocalOnes) {
  // Flags and numbers may arrive as strings: "true" and "6" are read as their values. The base
  // figure is left out on purpose to show its default.
  const nlohmann::json answer = {
      {"vip", "true"},
      {"concurrent", "6"},
      {"expire", "2027-01-01T00:00:00Z"},
      {"packCapacityBytes", "not a number"},
      {"capacityPacks",
       {{{"id", "a"}, {"capacityBytes", 5}, {"status", "gracePeriod"}, {"expireAt", "2027-02-01T00:00:00Z"}},
        {{"id", "no-expiry"}, {"capacityBytes", 9}},
        "not an object"}},
  };
  const ServerEntitlement e = ServerEntitlement::fromJson(answer);
  EXPECT_TRUE(e.vip);
  EXPECT_EQ(e.concurrent, 6);
  // Byte figures are kept as text and converted on use, so unreadable text shows up here as 0
  // bytes rather than as a parse failure.
  EXPECT_EQ(ServerEntitlement::bytesOf(e.packCapacityBytes), 0);
  EXPECT_EQ(e.baseCapacityBytes, QStringLiteral("0"));
  const std::vector<CapacityPack> packs = e.capacityPacks();
  // Of three entries one survives: a pack without an expiry and an entry that is not an object are
  // skipped without failing the rest. The assertion stops the test before packs[0] could be read
  // from an empty list.
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].id, QStringLiteral("a"));
  EXPECT_EQ(packs[0].startAt, packs[0].expireAt) << "a pack without a start starts at its expiry";
  EXPECT_EQ(packs[0].status, CapacityPackStatus::gracePeriod);
  // The entry names no owner, so the user id stays empty at this stage.
  EXPECT_TRUE(packs[0].userId.isEmpty());

  const ServerEntitlement empty = ServerEntitlement::fromJson(nlohmann::json::object());
  EXPECT_FALSE(empty.vip);
  EXPECT_TRUE(empty.capacityPacks().empty());
}

}  // namespace
}  // namespace ovra
