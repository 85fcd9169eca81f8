/*
 * Checks what is stored per account and what the holder keeps in memory. Repository tests save
 * memberships and packs, read them back, and cover choice by expiry, rollback, ownership and the
 * signed-out case. Holder tests follow the waiter that callers share until a statement arrives, a
 * reset drops it or waiting is given up, and show that a statement fetched for one account is
 * refused once another is signed in.
 */
#include "rights_test_support.h"

namespace ovra::rights_test {
namespace {

using testing::awaitTask;

class MembershipSnapshotTest : public RightsFixture {};

TEST_F(MembershipSnapshotTest, LatestExpiryWinsAndAWrongCaseStatusIsNotActive) {
  signIn();
  // A membership without an end does not outrank a dated one: the row that expires in 365 days is
  // the one loaded below.
  ASSERT_TRUE(awaitTask(repository->saveMembership(vipUntil(std::nullopt, QStringLiteral("open")))).isSuccess());
  ASSERT_TRUE(awaitTask(repository->saveMembership(vipUntil(now().addDays(365), QStringLiteral("dated")))).isSuccess());
  const auto loaded = awaitTask(repository->loadMembership());
  ASSERT_TRUE(loaded.isSuccess());
  ASSERT_TRUE(loaded.value().has_value());
  EXPECT_EQ(loaded.value()->id, QStringLiteral("dated"));

  // Goes through the companion and the DAO because the status enum cannot express a wrongly cased
  // text.
  db::MembershipSnapshotCompanion shouting = vipUntil(now().addDays(400), QStringLiteral("shouting")).toCompanion();
  shouting.status = QStringLiteral("ACTIVE");
  awaitTask(database->membershipDao().upsertMembership(shouting));
  const auto reread = awaitTask(repository->loadMembership());
  ASSERT_TRUE(reread.value().has_value());
  EXPECT_EQ(reread.value()->status, MembershipStatus::none);
  // At 400 days this row beats the active one at 365 and reads as status none. The answer is
  // therefore empty: there is no fallback to the older row that is still active.
  const auto active = awaitTask(membership->resolveActiveMembership());
  ASSERT_TRUE(active.isSuccess());
  EXPECT_FALSE(active.value().has_value());
}

TEST_F(MembershipSnapshotTest, PackReplacementIsOneTransactionOwnedByTheSignedInUser) {
  signIn();
  // The pack carries no user id; the repository stamps it with the signed-in account, as the check
  // for u-1 below shows.
  ASSERT_TRUE(awaitTask(repository->saveCapacityPacks({pack("old", kTiB, now(), now().addDays(9))})).isSuccess());

  // Two packs with one id: the insert fails and the old row stays.
  const auto failed = awaitTask(repository->saveCapacityPacks(
      {pack("dup", 1, now(), now().addDays(1)), pack("dup", 2, now(), now().addDays(2))}));
  EXPECT_TRUE(failed.isFailure());
  EXPECT_EQ(logged(QStringLiteral("save capacity packs failed")), 1);
  // Saving replaces the whole set, so finding the old pack here means its removal was undone
  // together with the failed insert.
  auto packs = awaitTask(repository->loadCapacityPacks()).value();
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].id, QStringLiteral("old"));
  EXPECT_EQ(packs[0].userId, QStringLiteral("u-1"));

  // Packs of a statement asked for another account are not written.
  ASSERT_TRUE(awaitTask(repository->saveCapacityPacks({}, QStringLiteral("u-2"))).isSuccess());
  EXPECT_EQ(awaitTask(repository->loadCapacityPacks()).value().size(), 1u);

  // The same empty list that changed nothing for u-2 clears the packs when no other account is
  // named.
  ASSERT_TRUE(awaitTask(repository->saveCapacityPacks({})).isSuccess());
  EXPECT_TRUE(awaitTask(repository->loadCapacityPacks()).value().empty());
}

TEST_F(MembershipSnapshotTest, SignedOutSavesNothingAndLoadsNothing) {
  // Without a user, saving and clearing succeed without effect, so being signed out is not
  // reported as an error.
  EXPECT_TRUE(awaitTask(repository->saveCapacityPacks({pack("p", 1, now(), now().addDays(1))})).isSuccess());
  EXPECT_TRUE(awaitTask(repository->clearMembership()).isSuccess());
  EXPECT_TRUE(awaitTask(repository->loadCapacityPacks()).value().empty());
  EXPECT_FALSE(awaitTask(repository->loadMembership()).value().has_value());
}

TEST_F(MembershipSnapshotTest, HolderSharesOneWaiterCompletesItOnceAndClearDropsIt) {
  signIn();
  int completions = 0;
  const auto first = holder->whenLoaded();
  EXPECT_EQ(holder->whenLoaded(), first);
  first->onCompleted([&completions] { ++completions; });
  // Completes the shared waiter; the second statement must not run its callback again, so the
  // counter stays at 1.
  EXPECT_TRUE(awaitTask(holder->set(ServerEntitlement{}, QStringLiteral("u-1"))));
  EXPECT_TRUE(awaitTask(holder->set(ServerEntitlement{}, QStringLiteral("u-1"))));
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(holder->whenLoaded()->isCompleted());

  holder->clear();
  const auto afterReset = holder->whenLoaded();
  EXPECT_FALSE(afterReset->isCompleted());
  afterReset->onCompleted([&completions] { ++completions; });
  holder->clear();
  EXPECT_FALSE(afterReset->isCompleted()) << "a reset drops the waiter without completing it";
  EXPECT_NE(holder->whenLoaded(), afterReset);
  // Later callers now get a completed waiter although no statement is held. The dropped one stays
  // silent, which is why the count is still 1.
  holder->giveUpWaiting();
  EXPECT_TRUE(holder->whenLoaded()->isCompleted());
  EXPECT_EQ(completions, 1);
}

TEST_F(MembershipSnapshotTest, AStatementArrivingForAnotherAccountIsDropped) {
  // The statement below was asked for u-1, but u-2 is signed in by the time it arrives.
  signIn(QStringLiteral("u-2"));
  // Records each announcement, because a refused statement must leave listeners undisturbed as
  // well as the held value.
  std::vector<bool> announced;
  QObject::connect(holder.get(), &ServerEntitlementHolder::changed,
                   [&announced](const std::optional<ServerEntitlement> &v) { announced.push_back(v.has_value()); });
  EXPECT_FALSE(awaitTask(holder->set(ServerEntitlement{}, QStringLiteral("u-1"))));
  EXPECT_FALSE(holder->holdsStatement());
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(logged(QStringLiteral("entitlement statement dropped, account changed meanwhile")), 1);
}

}  // namespace
}  // namespace ovra::rights_test
