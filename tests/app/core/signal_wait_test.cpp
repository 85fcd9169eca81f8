#include "app/core/signal_wait.h"
#include "support/fake_service/await_task.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>

namespace ovra {
namespace {

using namespace std::chrono_literals;

class Pinger : public QObject {
  Q_OBJECT
 public:
  void ping(int value) { emit pinged(value); }
  void pingAndVanish(int value) {
    emit pinged(value);
    delete this;
  }
  void pair(int a, const QString &b) { emit paired(a, b); }
  int listeners() const { return receivers(SIGNAL(pinged(int))); }
 Q_SIGNALS:
  void pinged(int value);
  void paired(int a, const QString &b);
};

struct Seen {
  int resumes = 0;
  std::optional<int> value;
};

// A negative limit waits without one.
QCoro::Task<void> awaitPing(Pinger *pinger, Seen *seen, std::chrono::milliseconds limit = -1ms) {
  const std::optional<int> value = co_await nextSignal(pinger, &Pinger::pinged, limit);
  ++seen->resumes;
  seen->value = value;
}

// A coroutine whose owner destroys the frame, wherever it is suspended: what a caller that drops an
// unfinished wait does to the awaiter inside it.
struct OwnedFrame {
  struct promise_type {
    OwnedFrame get_return_object() { return OwnedFrame{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  explicit OwnedFrame(std::coroutine_handle<promise_type> handle) : handle(handle) {}
  OwnedFrame(const OwnedFrame &) = delete;
  OwnedFrame &operator=(const OwnedFrame &) = delete;
  ~OwnedFrame() {
    if (handle) handle.destroy();
  }
  std::coroutine_handle<promise_type> handle;
};

OwnedFrame ownedPingWait(Pinger *pinger, Seen *seen) {
  const std::optional<int> value = co_await nextSignal(pinger, &Pinger::pinged);
  ++seen->resumes;
  seen->value = value;
}

// Without a limit, and with a zero limit already due when the signal comes: the first emission wins.
TEST(SignalWaitTest, ResumesOnceFromTheEventLoopWithTheFirstEmission) {
  for (const auto limit : {-1ms, 0ms}) {
    SCOPED_TRACE(limit.count());
    Pinger pinger;
    Seen seen;
    auto task = awaitPing(&pinger, &seen, limit);
    pinger.ping(1);
    pinger.ping(2);
    EXPECT_EQ(seen.resumes, 0);  // never inside the emit
    testing::awaitTask(std::move(task));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.resumes, 1);
    EXPECT_EQ(seen.value, 1);
  }
}

TEST(SignalWaitTest, SeveralArgumentsArriveAsATuple) {
  Pinger pinger;
  auto wait = [](Pinger *p) -> QCoro::Task<std::tuple<int, QString>> {
    const auto args = co_await nextSignal(p, &Pinger::paired);
    co_return args.value_or(std::tuple<int, QString>{});
  };
  auto task = wait(&pinger);
  pinger.pair(3, QStringLiteral("三"));
  EXPECT_EQ(testing::awaitTask(std::move(task)), std::make_tuple(3, QStringLiteral("三")));
}

// A sender that goes before the coroutine resumed, even right after emitting, ends the wait empty: the
// code after the co_await sees "no answer" and must not reach for what died with the sender. It resumes
// from the event loop, never inside the sender's destructor; a sender already gone ends it at once.
// A wait left suspended instead would keep its frame, and every frame awaiting it, for ever.
TEST(SignalWaitTest, ASenderThatGoesFirstEndsTheWaitEmptyOnTheNextTurn) {
  for (const bool emitFirst : {false, true}) {
    SCOPED_TRACE(emitFirst);
    auto *pinger = new Pinger;
    Seen seen;
    auto task = awaitPing(pinger, &seen);
    if (emitFirst)
      pinger->pingAndVanish(5);
    else
      delete pinger;
    EXPECT_EQ(seen.resumes, 0);
    testing::awaitTask(std::move(task));
    EXPECT_EQ(seen.resumes, 1);
    EXPECT_FALSE(seen.value);
  }
  Seen seen;
  testing::awaitTask(awaitPing(nullptr, &seen));
  EXPECT_EQ(seen.resumes, 1);
  EXPECT_FALSE(seen.value);
}

TEST(SignalWaitTest, ATimeoutEndsTheWaitEmptyAndALaterSignalFindsNobody) {
  Pinger pinger;
  Seen late;
  testing::awaitTask(awaitPing(&pinger, &late, 1ms));
  EXPECT_FALSE(late.value);
  pinger.ping(9);
  QCoreApplication::processEvents();
  EXPECT_EQ(late.resumes, 1);
  EXPECT_EQ(pinger.listeners(), 0);
}

TEST(SignalWaitTest, AFrameDestroyedBetweenTheSignalAndItsDeliveryIsNeverResumed) {
  Pinger pinger;
  Seen seen;
  {
    OwnedFrame frame = ownedPingWait(&pinger, &seen);
    pinger.ping(1);
  }
  QCoreApplication::processEvents();
  pinger.ping(2);
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.resumes, 0);
  EXPECT_EQ(pinger.listeners(), 0);  // and it left no connection behind
}

}  // namespace
}  // namespace ovra

#include "signal_wait_test.moc"
