/*
 * Drives the vault session on a fake clock to check when an unlocked vault locks itself. Leaving
 * the app sets a mark, and the time since that mark is compared with the configured limit only on
 * resuming. The tests therefore follow one order: unlock, send the lifecycle event, advance the
 * clock, then resume.
 */
#include "vault_test_fixture.h"

namespace ovra::restest {
namespace {

using VaultSessionTest = VaultFixture;
using std::chrono::minutes;
using std::chrono::seconds;

TEST_F(VaultSessionTest, AutoLockOnReturnAfterTheConfiguredTime) {
  struct Case {
    nlohmann::json minutesValue;
    std::chrono::seconds away;
    bool locked;
  };
  // The limit itself already locks: with 5 minutes set, 4 away stays open and 5 locks. Without a
  // value, 5 minutes away locks as well. Zero and negative values switch the auto-lock off, so
  // even 48 hours away leaves the vault open.
  const Case cases[] = {
      {5, minutes(4), false},
      {5, minutes(5), true},
      {nlohmann::json(), minutes(5), true},
      {0, std::chrono::hours(48), false},
      {-3, minutes(1), false},
      {2000, minutes(1439), false},
  };
  for (const Case &c : cases) {
    setConfig(c.minutesValue.is_null() ? nlohmann::json::object()
                                       : nlohmann::json{{"vault.autoLockMinutes", c.minutesValue}});
    // All cases share one session, and an earlier one may have left it locked.
    vaultSession->unlock();
    vaultSession->onLifecycleChanged(AppLifecycleState::hidden);
    clock.advance(c.away);
    vaultSession->onLifecycleChanged(AppLifecycleState::resumed);
    EXPECT_EQ(!vaultSession->isUnlocked(), c.locked) << c.minutesValue.dump() << " " << c.away.count();
  }
}

TEST_F(VaultSessionTest, OnlyHidingStartsTheClockAndTheFirstMarkCounts) {
  setConfig({{"vault.autoLockMinutes", 5}});
  vaultSession->unlock();
  // Losing focus alone is not the background.
  vaultSession->onLifecycleChanged(AppLifecycleState::inactive);
  clock.advance(minutes(10));
  vaultSession->onLifecycleChanged(AppLifecycleState::resumed);
  EXPECT_TRUE(vaultSession->isUnlocked());

  // The mark set here must survive the later hidden event: 3 + 2 = 5 minutes reaches the limit. If
  // hiding moved the mark, only 2 would have passed and the vault would stay open.
  vaultSession->onLifecycleChanged(AppLifecycleState::paused);
  clock.advance(minutes(3));
  vaultSession->onLifecycleChanged(AppLifecycleState::hidden);
  clock.advance(minutes(2));
  vaultSession->onLifecycleChanged(AppLifecycleState::resumed);
  EXPECT_FALSE(vaultSession->isUnlocked());
  const auto locked = sink->find(QStringLiteral("vault locked"), QStringLiteral("vault.session"));
  ASSERT_EQ(locked.size(), 1u);
  EXPECT_EQ(locked[0].data.at("reason"), "background-timeout");

  // Resuming while locked clears the mark and logs nothing.
  vaultSession->onLifecycleChanged(AppLifecycleState::hidden);
  clock.advance(minutes(9));
  vaultSession->onLifecycleChanged(AppLifecycleState::resumed);
  EXPECT_FALSE(vaultSession->backgroundedAt().has_value());
  EXPECT_EQ(sink->find(QStringLiteral("vault locked")).size(), 1u);
}

TEST_F(VaultSessionTest, AnAccountChangeLocksAndNotifies) {
  int notified = 0;
  QObject::connect(vaultSession.get(), &VaultSession::changed, [&notified] { ++notified; });
  vaultSession->lockForSessionChange();  // locked already: nothing
  EXPECT_EQ(notified, 0);
  vaultSession->unlock();
  vaultSession->lockForSessionChange();
  EXPECT_FALSE(vaultSession->isUnlocked());
  // One signal for the unlock and one for the lock; the call made while already locked adds none.
  EXPECT_EQ(notified, 2);
  const auto locked = sink->find(QStringLiteral("vault locked"), QStringLiteral("vault.session"));
  ASSERT_EQ(locked.size(), 1u);
  // The reason separates this lock from one caused by time in the background.
  EXPECT_EQ(locked[0].data.at("reason"), "session-change");
}

}  // namespace
}  // namespace ovra::restest
