/*
 * Drives the server sync against the fake service and checks what an answer leaves behind: the
 * returned value, the statement kept by the holder, and the membership and capacity pack rows in
 * the database. The fixture builds the statement and reads the rows back for user u-1. Where a
 * test syncs twice, the first success fills the rows that the second answer must clear or keep.
 */
#include "rights_test_support.h"

namespace ovra::rights_test {
namespace {

using testing::awaitTask;
using testing::FakeReply;

class ServerSyncTest : public RightsFixture {
 protected:
  std::optional<Membership> storedMembership() {
    const auto row = awaitTask(database->membershipDao().latestMembership(QStringLiteral("u-1")));
    return row ? std::optional<Membership>(Membership::fromRow(*row)) : std::nullopt;
  }
  std::vector<db::CapacityPackRow> storedPacks() {
    return awaitTask(database->membershipDao().capacityPacks(QStringLiteral("u-1")));
  }
  // A null expire leaves the key out altogether instead of sending an empty value. The base
  // capacity is 0, so the pack is the only capacity the statement grants.
  nlohmann::json vipStatement(const char *expire) {
    nlohmann::json statement = {{"vip", true}, {"concurrent", 5}, {"baseCapacityBytes", "0"}};
    if (expire) statement["expire"] = expire;
    statement["capacityPacks"] = {{{"id", "pack-1"},
                                   {"capacityBytes", kTiB},
                                   {"status", "active"},
                                   {"startsAt", "2026-12-01T00:00:00Z"},
                                   {"expireAt", "2027-06-01T00:00:00Z"}}};
    return statement;
  }
};

// Signed out, the pass as a whole still succeeds and the session steps report false. The request
// counts tell a skipped step from one that was tried and refused.
TEST_F(ServerSyncTest, WithoutSessionOnlyConfigAndSessionStepsRun) {
  const Result<ServerSyncOutcome> outcome = awaitTask(sync->syncAll());
  ASSERT_TRUE(outcome.isSuccess());
  EXPECT_EQ(outcome.value(), (ServerSyncOutcome{true, SessionRefreshStatus::none, false, false}));
  EXPECT_EQ(service.count("POST", QStringLiteral("/device/register")), 0);
  EXPECT_EQ(statementRequests(), 0);
}

TEST_F(ServerSyncTest, FullPassFetchesTheStatementAfterTheDeviceAndCachesAVipMembership) {
  signIn();
  serveStatement(vipStatement("2027-03-01T00:00:00Z"));
  std::vector<ServerSyncOutcome> announced;
  QObject::connect(sync.get(), &ServerSync::outcomeAdded,
                   [&announced](const ServerSyncOutcome &o) { announced.push_back(o); });
  const Result<ServerSyncOutcome> outcome = awaitTask(sync->syncAll());
  ASSERT_TRUE(outcome.isSuccess());
  EXPECT_TRUE(outcome.value().deviceOk);
  EXPECT_TRUE(outcome.value().entitlementOk);
  ASSERT_EQ(announced.size(), 1u);

  const QList<testing::FakeRequest> all = service.received();
  // Starting at -1 tells a missing request from one at index 0. Without a registration the first
  // check fails; without a statement request, -1 cannot exceed the device index.
  qsizetype device = -1, statement = -1;
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (all[i].path.endsWith(QStringLiteral("/device/register"))) device = i;
    if (all[i].path.endsWith(QStringLiteral("/user/entitlement"))) statement = i;
  }
  EXPECT_GE(device, 0);
  EXPECT_GT(statement, device);

  const std::optional<Membership> cached = storedMembership();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->id, QStringLiteral("server:u-1"));
  EXPECT_EQ(cached->planId, QStringLiteral("server"));
  EXPECT_EQ(cached->status, MembershipStatus::active);
  EXPECT_EQ(cached->source, MembershipSource::purchase);
  ASSERT_EQ(storedPacks().size(), 1u);
  EXPECT_EQ(storedPacks()[0].userId, QStringLiteral("u-1"));
  const Entitlements e = compute();
  EXPECT_EQ(e.tier, MembershipTier::vip);
  EXPECT_EQ(e.concurrency, 8);
  EXPECT_EQ(e.packCapacityBytes, kTiB);
}

// Tier and figures have separate sources. The stored membership has 100 days left, yet an answer
// without expiry removes it and the tier drops to free, while the 5 downloads of the statement
// still count.
TEST_F(ServerSyncTest, VipWithoutExpiryClearsTheLoginsMembershipButKeepsTheFigures) {
  signIn();
  awaitTask(repository->saveMembership(vipUntil(now().addDays(100), QStringLiteral("from-login"))));
  serveStatement(vipStatement(nullptr));
  ASSERT_TRUE(awaitTask(sync->syncEntitlement()).has_value());
  EXPECT_FALSE(storedMembership().has_value());
  const Entitlements e = compute();
  EXPECT_EQ(e.tier, MembershipTier::free);
  EXPECT_EQ(e.concurrency, 5);
}

// A 200 with an empty body counts as an answer that grants nothing, not as a failure: the result
// has a value, and the rows of the first statement go.
TEST_F(ServerSyncTest, AnEmptyAnswerClearsMembershipAndPacks) {
  signIn();
  serveStatement(vipStatement("2027-03-01T00:00:00Z"));
  ASSERT_TRUE(awaitTask(sync->syncEntitlement()).has_value());
  ASSERT_EQ(storedPacks().size(), 1u);
  service.script("GET", QStringLiteral("/user/entitlement"), FakeReply::text(200, QByteArray(), "application/json"));
  const std::optional<ServerEntitlement> empty = awaitTask(sync->syncEntitlement());
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->vip);
  EXPECT_TRUE(storedPacks().empty());
  EXPECT_FALSE(storedMembership().has_value());
}

// A 503 returns nullopt and touches neither the held statement nor the rows, so an outage takes no
// rights away from the user.
TEST_F(ServerSyncTest, AFailedFetchKeepsStatementAndRows) {
  signIn();
  serveStatement(vipStatement("2027-03-01T00:00:00Z"));
  ASSERT_TRUE(awaitTask(sync->syncEntitlement()).has_value());
  service.script("GET", QStringLiteral("/user/entitlement"),
                 FakeReply::json(503, {{"code", "SERVICE_UNAVAILABLE"}, {"message", "busy"}}));
  EXPECT_FALSE(awaitTask(sync->syncEntitlement()).has_value());
  EXPECT_TRUE(holder->holdsStatement());
  EXPECT_TRUE(storedMembership().has_value());
  EXPECT_EQ(storedPacks().size(), 1u);
  EXPECT_EQ(logged(QStringLiteral("entitlement fetch failed, keep local calculation")), 1);
}

TEST_F(ServerSyncTest, RecoveriesAreSingleAndStopOnceAStatementIsHeld) {
  signIn();
  // Both calls start before either is awaited, so the second meets the first still in flight and
  // gives up with false instead of sending another request.
  QCoro::Task<bool> first = sync->recoverMissingEntitlement();
  QCoro::Task<bool> second = sync->recoverMissingEntitlement();
  EXPECT_FALSE(awaitTask(std::move(second)));
  EXPECT_TRUE(awaitTask(std::move(first)));
  EXPECT_EQ(statementRequests(), 1);
  EXPECT_FALSE(awaitTask(sync->recoverMissingEntitlement())) << "a held statement needs no recovery";
  EXPECT_EQ(statementRequests(), 1);
}

TEST_F(ServerSyncTest, AStatementThatArrivesAfterTheAccountChangedIsNotKept) {
  signIn();
  service.script("GET", QStringLiteral("/user/entitlement"),
                 FakeReply::json(200, vipStatement("2027-03-01T00:00:00Z")).delayed(300));
  QCoro::Task<std::optional<ServerEntitlement>> late = sync->syncEntitlement();
  // The next user signs in while the request is on its way.
  awaitTask(session.setCurrentUserId(QStringLiteral("u-2")));
  // The answer belongs to u-1, so it is dropped as a whole. The row checks look under u-2, where
  // the rights of the previous user would otherwise turn up.
  EXPECT_FALSE(awaitTask(std::move(late)).has_value());
  EXPECT_FALSE(holder->holdsStatement());
  EXPECT_TRUE(awaitTask(database->membershipDao().capacityPacks(QStringLiteral("u-2"))).empty());
  EXPECT_FALSE(awaitTask(database->membershipDao().latestMembership(QStringLiteral("u-2"))).has_value());
}

TEST_F(ServerSyncTest, AStatementWithNobodySignedInIsHeldButStoresNothing) {
  service.state().issueTokens();
  // Only tokens are saved, no user id: the request can go out, but there is no user to store rows
  // under. The statement is still held.
  awaitTask(session.saveTokens(service.state().accessToken, std::nullopt));
  service.state().entitlement = vipStatement("2027-03-01T00:00:00Z");
  ASSERT_TRUE(awaitTask(sync->syncEntitlement()).has_value());
  EXPECT_TRUE(holder->holdsStatement());
  EXPECT_EQ(logged(QStringLiteral("membership snapshot saved")), 0);
}

}  // namespace
}  // namespace ovra::rights_test
