/*
 * Starts a coroutine that suspends on a fake timer and then throws, and checks that the failure
 * reaches the uncaught-error log while the pending count goes up by one and back down.
 */
#include "app/core/spawn_guarded.h"
#include "support/clock/fake_clock.h"
#include "support/uncaught_error_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace ovra::spawn_guarded_test {

class SpawnGuardedTest : public testing::UncaughtErrorLogTest {};

QCoro::Task<int> failAfterTimer(TimerSource *timers) {
  co_await sleepFor(*timers, std::chrono::milliseconds(50));
  throw std::runtime_error("late failure");
}

TEST_F(SpawnGuardedTest, DetachedWorkThatThrowsAfterASuspensionIsReportedFromTheZone) {
  testing::FakeClock clock;
  // The count comes from a free function rather than from this fixture, so the checks compare with
  // a baseline instead of zero.
  const int pendingBefore = pendingDetachedWork();
  spawnGuarded(failAfterTimer(&clock));
  EXPECT_TRUE(sink->find(QStringLiteral("uncaught error(zone)")).empty());
  EXPECT_EQ(pendingDetachedWork(), pendingBefore + 1) << "suspended work is listed as pending";
  clock.advance(std::chrono::milliseconds(50));
  expectOneUncaught(QStringLiteral("zone"));
  EXPECT_EQ(pendingDetachedWork(), pendingBefore) << "work that ended in a failure is still taken off the list";
}

}  // namespace ovra::spawn_guarded_test
