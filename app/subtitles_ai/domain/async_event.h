#pragma once

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

namespace ovra {

// A one-shot completion on the UI loop: coroutines wait on it until it fires, after which every wait
// completes at once. The waiters are resumed from fire(), in the order they began waiting.
class AsyncEvent {
  struct State {
    bool fired = false;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool await_ready() const noexcept { return state_->fired; }
    void await_suspend(std::coroutine_handle<> handle) { state_->waiters.push_back(handle); }
    void await_resume() const noexcept {}

   private:
    std::shared_ptr<State> state_;
  };

  void fire() {
    if (state_->fired) {
      return;
    }
    state_->fired = true;
    const std::shared_ptr<State> keep = state_;
    std::vector<std::coroutine_handle<>> waiters = std::exchange(keep->waiters, {});
    for (std::coroutine_handle<> waiter : waiters) {
      waiter.resume();
    }
  }
  bool fired() const { return state_->fired; }
  Awaiter wait() const { return Awaiter(state_); }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ovra
