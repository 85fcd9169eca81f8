/*
 * Exercises the membership service over the fixture's database and virtual clock: how long a plain
 * answer is cached, what drops it, how often the log line is written, and how the first
 * computation waits for a server statement. Tests that look into the wait start a computation
 * without awaiting it, let real threads run until it finishes or sets a timer, and then move the
 * clock. The others use the fixture's compute, which runs to the end, and with a session they
 * first tell the holder to give up waiting.
 */
#include "rights_test_support.h"
#include "support/wait.h"

#include <QThread>

namespace ovra::rights_test {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

class MembershipServiceTest : public RightsFixture {
 protected:
  using Outcome = std::optional<Result<Entitlements>>;

  // Writes the result through a plain pointer, so the Outcome must outlive the task; the tests
  // declare it first. While it is empty, the computation is still pending.
  static QCoro::Task<void> collect(QCoro::Task<Result<Entitlements>> task, Outcome *out) {
    out->emplace(co_await std::move(task));
  }
  // Lets the database and the secure store answer (real threads) until the condition holds.
  static void spinUntil(const std::function<bool()> &condition) { testing::waitUntil(condition, 5000); }
  // Starts a plain computation and runs it as far as it goes without moving time.
  QCoro::Task<void> startPlain(Outcome *out) { return collect(membership->computeEntitlements(), out); }
};

TEST_F(MembershipServiceTest, PlainCallsAreCachedFifteenSecondsUntilInvalidated) {
  const Entitlements first = compute();
  EXPECT_EQ(first.tier, MembershipTier::free);
  EXPECT_TRUE(first.synced);

  // The tables change behind the service's back: a cached answer does not see it.
  signIn();
  // With a session, a computation could otherwise wait for a statement on a virtual timer that
  // nothing advances while compute blocks.
  holder->giveUpWaiting();
  awaitTask(repository->saveMembership(vipUntil(now().addDays(30))));
  clock.advance(10s);
  EXPECT_EQ(compute().tier, MembershipTier::free);
  EXPECT_EQ(compute(EntitlementRequest{std::nullopt, false}).tier, MembershipTier::vip)
      << "a call with arguments reads the tables";
  clock.advance(10s);
  EXPECT_EQ(compute().tier, MembershipTier::vip) << "20 s later the cache is stale";

  // Deleting through the DAO goes around the service, so the cached VIP answer remains until it is
  // invalidated by hand.
  awaitTask(database->membershipDao().deleteMemberships(QStringLiteral("u-1")));
  EXPECT_EQ(compute().tier, MembershipTier::vip);
  membership->invalidateEntitlementsCache();
  EXPECT_EQ(compute().tier, MembershipTier::free);
}

TEST_F(MembershipServiceTest, ComputedLineIsThrottledToAMinuteUnlessTheKeyChanges) {
  const QString line = QStringLiteral("entitlements computed");
  // Setting synced explicitly keeps these calls away from the plain cache, so a missing line is
  // due to the throttle and not to a skipped computation.
  compute(EntitlementRequest{std::nullopt, true});
  clock.advance(30s);
  compute(EntitlementRequest{std::nullopt, true});
  EXPECT_EQ(logged(line), 1);
  // The changed flag logs at once although only 30 s have passed; the same call repeated stays
  // silent until the 60 s step below.
  compute(EntitlementRequest{std::nullopt, false});
  EXPECT_EQ(logged(line), 2) << "only synced changed";
  compute(EntitlementRequest{std::nullopt, false});
  clock.advance(60s);
  compute(EntitlementRequest{std::nullopt, false});
  EXPECT_EQ(logged(line), 3);
}

TEST_F(MembershipServiceTest, WithASessionTheFirstComputationWaitsThreeSecondsThenNeverAgain) {
  signIn();
  Outcome first;
  auto running = startPlain(&first);
  // The session check is answered on real threads, so the clock may move only after the timer
  // exists; moving it earlier would not count towards the three seconds.
  spinUntil([&] { return first.has_value() || clock.pendingTimers() > 0; });
  ASSERT_FALSE(first.has_value()) << "it waits for the statement";
  clock.advance(2999ms);
  // Nothing should finish at 2999 ms, so this spins until its own time limit and gives an early
  // result the chance to show.
  spinUntil([&] { return first.has_value(); });
  EXPECT_FALSE(first.has_value());
  clock.advance(1ms);
  spinUntil([&] { return first.has_value(); });
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->value().concurrency, 3);
  EXPECT_TRUE(first->value().synced) << "a plain call counts as synced";
  EXPECT_TRUE(holder->gaveUpWaiting());

  // Without this the second call could be answered from the cache and would prove nothing about
  // waiting.
  membership->invalidateEntitlementsCache();
  Outcome second;
  auto again = startPlain(&second);
  spinUntil([&] { return second.has_value(); });
  EXPECT_TRUE(second.has_value()) << "a later computation does not wait";
}

TEST_F(MembershipServiceTest, AStatementEndsTheWaitEarlyAndApplies) {
  signIn();
  Outcome result;
  auto running = startPlain(&result);
  spinUntil([&] { return result.has_value() || clock.pendingTimers() > 0; });
  // One second is well inside the three-second limit, so what ends the wait next is the statement
  // and not the timer.
  clock.advance(1s);
  ServerEntitlement statement;
  statement.concurrent = 6;
  EXPECT_TRUE(awaitTask(holder->set(statement, QStringLiteral("u-1"))));
  spinUntil([&] { return result.has_value(); });
  ASSERT_TRUE(result.has_value());
  // The free value is 3, so 6 shows that the statement was used and did not merely end the wait.
  EXPECT_EQ(result->value().concurrency, 6);
  EXPECT_FALSE(holder->gaveUpWaiting());
}

TEST_F(MembershipServiceTest, AResetDuringTheWaitLeavesItToTheTimeLimit) {
  signIn();
  Outcome result;
  auto running = startPlain(&result);
  spinUntil([&] { return result.has_value() || clock.pendingTimers() > 0; });
  // Clearing drops the waiter that the computation hangs on, which leaves the timer as its one way
  // to finish.
  holder->clear();
  spinUntil([&] { return result.has_value(); });
  EXPECT_FALSE(result.has_value()) << "the dropped waiter never completes";
  clock.advance(3s);
  spinUntil([&] { return result.has_value(); });
  EXPECT_TRUE(result.has_value());
}

TEST_F(MembershipServiceTest, WithoutSessionNothingWaits) {
  Outcome result;
  auto running = startPlain(&result);
  spinUntil([&] { return result.has_value(); });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(clock.pendingTimers(), 0);
}

// The clock stands still throughout, so the 15 s cache never runs out by itself and each new value
// shows that the change before it dropped the cache.
TEST_F(MembershipServiceTest, SnapshotChangesDropTheCache) {
  signIn();
  holder->giveUpWaiting();
  EXPECT_EQ(compute().packCapacityBytes, 0);
  ASSERT_TRUE(
      awaitTask(membership->saveServerCapacityPacks({pack("p", kTiB, now(), now().addDays(3))}, QStringLiteral("u-1")))
          .isSuccess());
  EXPECT_EQ(compute().packCapacityBytes, kTiB);
  ASSERT_TRUE(awaitTask(membership->saveMembership(vipUntil(now().addDays(3)))).isSuccess());
  EXPECT_EQ(compute().tier, MembershipTier::vip);
  ASSERT_TRUE(awaitTask(membership->clearMembership()).isSuccess());
  EXPECT_EQ(compute().tier, MembershipTier::free);
  ServerEntitlement statement;
  statement.concurrent = 7;
  // Reaches the cache through the holder's changed signal, which the fixture connects to the
  // service.
  awaitTask(holder->set(statement, QStringLiteral("u-1")));
  EXPECT_EQ(compute().concurrency, 7) << "a new statement drops the cache";
}

TEST_F(MembershipServiceTest, AFailingReadIsAFailureAndNothingIsCached) {
  signIn();
  holder->giveUpWaiting();
  useConfig({{"capacity.free.bytes", "lots"}});
  const auto failed = awaitTask(membership->computeEntitlements());
  EXPECT_TRUE(failed.isFailure());
  EXPECT_EQ(logged(QStringLiteral("compute entitlements failed")), 1);
  // No time passes after the failure, so a cached failure would still be returned here instead of
  // the new 5 bytes.
  useConfig({{"capacity.free.bytes", 5}});
  EXPECT_EQ(compute().baseCapacityBytes, 5);
}

}  // namespace
}  // namespace ovra::rights_test
