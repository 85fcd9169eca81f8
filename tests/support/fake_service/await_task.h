#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>

namespace ovra::testing {

namespace await_detail {

template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};
template <>
struct Outcome<void> {
  std::exception_ptr error;
  bool done = false;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, Outcome<T> *outcome, QEventLoop *loop) {
  try {
    if constexpr (std::is_void_v<T>)
      co_await std::move(task);
    else
      outcome->value.emplace(co_await std::move(task));
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
  loop->quit();
}

}  // namespace await_detail

// Runs the event loop until the task completes and gives its value, or rethrows what it threw (a plain
// QCoro wait hangs when the task throws). A task still running after limitMs aborts the test run: its
// frame points into this function, so carrying on would be unsafe. The abort names the waiting call.
template <typename T>
T awaitTask(QCoro::Task<T> task, int limitMs = 10000, std::source_location where = std::source_location::current()) {
  await_detail::Outcome<T> outcome;
  QEventLoop loop;
  auto driver = await_detail::drive(std::move(task), &outcome, &loop);
  if (!outcome.done) {
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!outcome.done) {
    std::fprintf(stderr, "awaitTask: the task awaited at %s:%u did not end within %d ms; aborting the run\n",
                 where.file_name(), unsigned(where.line()), limitMs);
    std::fflush(stderr);
    std::abort();
  }
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

// Lets queued events and timers run for a while (real time, for network round trips only).
inline void spinEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace ovra::testing
