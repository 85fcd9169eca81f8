/*
 * Checks that callers who arrive while a shared task is running join that run, and that a caller
 * arriving after it starts a new one. The worker counts its starts and then waits on a gate. The
 * helper coroutines start all callers first, then open the gate, then await the results; awaiting
 * before opening would leave the run waiting for a signal that never comes.
 */
#include <gtest/gtest.h>

#include <QObject>

#include "app/core/net/shared_task.h"
#include "app/core/signal_wait.h"
#include "support/fake_service/await_task.h"

namespace ovra {
namespace {

// A gate a test opens by hand, so a run stays pending while other callers arrive.
class Gate : public QObject {
  Q_OBJECT
 public:
  void open(int value) { emit opened(value); }
 Q_SIGNALS:
  void opened(int value);
};

struct Worker {
  Gate gate;
  int starts = 0;
  bool failNext = false;

  QCoro::Task<int> work() {
    ++starts;
    // Copied before the wait, so the outcome of a run is fixed when it starts.
    const bool fail = failNext;
    const std::optional<int> value = co_await nextSignal(&gate, &Gate::opened);
    // Throws only after the gate opens, when the other callers have already joined.
    if (fail) throw std::runtime_error("work failed");
    co_return value.value_or(-1);
  }
};

QCoro::Task<int> joinShared(SharedTask<int> *shared, Worker *worker) {
  co_return co_await shared->run([worker] { return worker->work(); });
}

// With 3 callers and the value 7, the first starts the work, the other two join it, and all three
// get 7 from one start.
QCoro::Task<std::vector<int>> burst(SharedTask<int> *shared, Worker *worker, int callers, int openWith) {
  std::vector<QCoro::Task<int>> pending;
  for (int i = 0; i < callers; ++i) pending.push_back(joinShared(shared, worker));
  worker->gate.open(openWith);
  std::vector<int> values;
  for (auto &task : pending) values.push_back(co_await std::move(task));
  co_return values;
}

TEST(SharedTaskTest, ConcurrentCallersShareOneRunAndLaterCallersStartANewOne) {
  SharedTask<int> shared;
  Worker worker;
  const auto first = testing::awaitTask(burst(&shared, &worker, 3, 7));
  EXPECT_EQ(first, (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(worker.starts, 1);
  EXPECT_FALSE(shared.isRunning());

  const auto second = testing::awaitTask(burst(&shared, &worker, 2, 9));
  EXPECT_EQ(second, (std::vector<int>{9, 9}));
  // The finished run is not reused: the second burst gets 9, not the earlier 7, at the cost of one
  // more start.
  EXPECT_EQ(worker.starts, 2);
}

QCoro::Task<int> countFailures(SharedTask<int> *shared, Worker *worker) {
  auto a = joinShared(shared, worker);
  auto b = joinShared(shared, worker);
  worker->gate.open(1);
  int failures = 0;
  // Goes through pointers because tasks can be moved but not copied, and a braced list of tasks
  // would copy them.
  for (auto *task : {&a, &b}) {
    try {
      co_await std::move(*task);
    } catch (const std::runtime_error &) {
      ++failures;
    }
  }
  co_return failures;
}

TEST(SharedTaskTest, AFailureReachesEveryJoinedCallerAndFreesTheSlot) {
  SharedTask<int> shared;
  Worker worker;
  worker.failNext = true;
  EXPECT_EQ(testing::awaitTask(countFailures(&shared, &worker)), 2);
  EXPECT_EQ(worker.starts, 1);
  EXPECT_FALSE(shared.isRunning());
}

TEST(SharedTaskTest, AStartThatThrowsSynchronouslyFailsTheCaller) {
  SharedTask<int> shared;
  // Not a coroutine, so it throws inside run() itself. The error must still arrive through the
  // returned task, and the slot must be free afterwards.
  auto task = shared.run([]() -> QCoro::Task<int> { throw std::runtime_error("no start"); });
  EXPECT_THROW(testing::awaitTask(std::move(task)), std::runtime_error);
  EXPECT_FALSE(shared.isRunning());
}

}  // namespace
}  // namespace ovra

#include "shared_task_test.moc"
