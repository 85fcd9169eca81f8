/*
 * Pins how the fake clock runs timers inside advance(): in due order, with now() standing at each
 * timer's own due time, and with callbacks free to add a timer or destroy the one that is running.
 */
#include "support/clock/fake_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovra {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, firesDueTimersInOrderAtTheirOwnTimes) {
  testing::FakeClock clock;
  const Instant start = clock.now();
  std::vector<std::pair<QString, qint64>> fired;
  auto stamp = [&](const char *name) {
    fired.emplace_back(QString::fromLatin1(name), (clock.now() - start).count() / 1000);
  };

  auto late = clock.singleShot(300ms, [&] { stamp("late"); });
  auto tick = clock.periodic(100ms, [&] { stamp("tick"); });
  auto sameTime = clock.singleShot(100ms, [&] { stamp("also-at-100"); });
  auto cancelled = clock.singleShot(50ms, [&] { stamp("cancelled"); });
  cancelled->cancel();
  std::unique_ptr<Timer> chained;
  auto chain = clock.singleShot(150ms, [&] {
    stamp("chain");
    // This is due at 150 ms, the moment it is created, so the advance() already under way must
    // still run it before the tick at 200.
    chained = clock.singleShot(0ms, [&] { stamp("chained"); });
  });

  clock.advance(300ms);
  tick.reset();  // destroying the handle stops it
  clock.advance(1s);

  // At equal times the timer created first goes first: tick before also-at-100, and late before
  // the third tick.
  const std::vector<std::pair<QString, qint64>> expected{
      {QStringLiteral("tick"), 100},    {QStringLiteral("also-at-100"), 100}, {QStringLiteral("chain"), 150},
      {QStringLiteral("chained"), 150}, {QStringLiteral("tick"), 200},        {QStringLiteral("late"), 300},
      {QStringLiteral("tick"), 300},
  };
  EXPECT_EQ(fired, expected);
  EXPECT_EQ((clock.now() - start).count(), 1'300'000);
  EXPECT_EQ(clock.pendingTimers(), 0);
  EXPECT_FALSE(late->isActive());
}

TEST(FakeClock, aTimerMayDestroyItsOwnHandle) {
  testing::FakeClock clock;
  int calls = 0;
  std::unique_ptr<Timer> self;
  self = clock.periodic(10ms, [&] {
    ++calls;
    self.reset();
  });
  clock.advance(100ms);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ovra
