#include "app/core/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <memory>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Turns the event loop until `done` or the time is up.
template <typename Done>
bool turnUntil(Done done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return done();
}

// Handles may go from inside their own timeout (a periodic timer that drops itself), from inside another
// timer's timeout delivered in a nested loop, or from outside any timeout; none of them fires once gone.
TEST(SystemClockTimer, AHandleMayGoFromInsideOrOutsideItsTimeout) {
  auto &clock = SystemClock::instance();
  int selfFired = 0;
  std::unique_ptr<Timer> self;
  self = clock.periodic(1ms, [&] {
    ++selfFired;
    self.reset();
  });

  int otherFired = 0;
  std::unique_ptr<Timer> other = clock.periodic(1ms, [&] { ++otherFired; });
  bool outerDone = false;
  std::unique_ptr<Timer> outer = clock.singleShot(1ms, [&] {
    // A nested loop inside this timeout, in which a third timer's timeout drops the other one.
    std::unique_ptr<Timer> inner = clock.singleShot(1ms, [&] { other.reset(); });
    turnUntil([&] { return !other; });
    outerDone = true;
  });
  int droppedFired = 0;
  std::unique_ptr<Timer> dropped = clock.singleShot(1ms, [&] { ++droppedFired; });
  dropped.reset();

  ASSERT_TRUE(turnUntil([&] { return !self && outerDone; }));
  const int otherSoFar = otherFired;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  turnUntil([] { return false; }, 50);  // a dropped timer would fire within this
  EXPECT_EQ(selfFired, 1);
  EXPECT_EQ(otherFired, otherSoFar);
  EXPECT_EQ(droppedFired, 0);
}

}  // namespace
}  // namespace ovra
