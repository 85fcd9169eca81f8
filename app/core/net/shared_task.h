#pragma once

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ovra {

// A single-flight operation: while one run is pending, every later caller joins it and receives the same
// value or the same exception; once it completes the next caller starts a new run. Used wherever a burst of
// callers must cause exactly one piece of work (token refresh, session refresh, device-id loading).
//
// `start` is invoked synchronously inside run() and must return the task to share; pass a plain lambda
// that calls a member coroutine, never a coroutine lambda with captures (its frame would outlive them).
template <typename T>
class SharedTask {
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };
  struct Slot {
    std::shared_ptr<State> current;
  };

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    T await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      return *state->value;
    }
  };

 public:
  SharedTask() = default;
  SharedTask(const SharedTask &) = delete;
  SharedTask &operator=(const SharedTask &) = delete;

  bool isRunning() const { return m_slot->current != nullptr; }

  template <typename Start>
  QCoro::Task<T> run(Start &&start) {
    std::shared_ptr<State> state = m_slot->current;
    if (!state) {
      state = std::make_shared<State>();
      m_slot->current = state;
      drive(m_slot, state, std::forward<Start>(start));
    }
    // A named awaiter: g++ 12 destroys a temporary aggregate awaiter twice in "co_return co_await".
    Awaiter awaiter{std::move(state)};
    T value = co_await awaiter;
    co_return value;
  }

 private:
  template <typename Start>
  static void drive(std::shared_ptr<Slot> slot, std::shared_ptr<State> state, Start &&start) {
    QCoro::Task<T> task;
    try {
      task = start();
    } catch (...) {
      finish(slot, state, std::nullopt, std::current_exception());
      return;
    }
    complete(std::move(slot), std::move(state), std::move(task));
  }

  // Runs detached; it owns everything it touches, so the SharedTask may go away meanwhile.
  static QCoro::Task<> complete(std::shared_ptr<Slot> slot, std::shared_ptr<State> state, QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    finish(slot, state, std::move(value), error);
  }

  static void finish(const std::shared_ptr<Slot> &slot, const std::shared_ptr<State> &state, std::optional<T> value,
                     std::exception_ptr error) {
    if (slot->current == state) slot->current.reset();
    state->value = std::move(value);
    state->error = error;
    state->done = true;
    auto waiters = std::move(state->waiters);
    state->waiters.clear();
    for (auto handle : waiters) handle.resume();
  }

  std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
};

}  // namespace ovra
