#pragma once

#include <memory>

namespace ovra {

// For an owner whose coroutines can resume after a single call returned: each coroutine holds a Work for
// as long as it runs, checks ownerAlive() after every co_await before it touches the owner again, and
// the owner's holder can see whether work is still in flight (and wait for it) before deleting it.
class LivenessGuard {
  struct State {
    bool alive = true;
    int inFlight = 0;
  };

 public:
  class Work {
   public:
    explicit Work(std::shared_ptr<State> state) : state_(std::move(state)) { ++state_->inFlight; }
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work() { --state_->inFlight; }
    bool ownerAlive() const { return state_->alive; }

   private:
    std::shared_ptr<State> state_;
  };

  LivenessGuard() = default;
  LivenessGuard(const LivenessGuard &) = delete;
  LivenessGuard &operator=(const LivenessGuard &) = delete;
  ~LivenessGuard() { state_->alive = false; }

  Work begin() const { return Work(state_); }
  bool idle() const { return state_->inFlight == 0; }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ovra
