#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ovra {

namespace signal_wait_detail {

// What one emission carries: the single argument, a tuple of several, or an empty tuple for none.
template <class Signal>
struct Arguments;
template <class R, class C, class... A>
struct Arguments<R (C::*)(A...)> {
  using type = std::tuple<std::remove_cvref_t<A>...>;
};
template <class R, class C, class A>
struct Arguments<R (C::*)(A)> {
  using type = std::remove_cvref_t<A>;
};

}  // namespace signal_wait_detail

// co_await nextSignal(sender, &Class::signal[, timeout]) resumes the coroutine once, from the event loop
// after the first emission, with the emission's arguments; the result is empty when the timeout passed or
// when the sender was already gone. A sender destroyed before the resumption ends the wait without
// resuming: the code after the co_await may still hold pointers that died with it.
//
// Everything the waiting shares with Qt lives in one state that the awaiter owns; the connections and the
// posted resumption hold only weak references to it. So an emission that arrives after the awaiting
// coroutine was destroyed, a second emission and a timeout that races the signal all end in nothing
// happening, never in a call into a freed frame. Awaiting is for the thread of the application object
// (the UI thread).
template <class T, class Signal>
class SignalWait {
 public:
  using Value = typename signal_wait_detail::Arguments<Signal>::type;

  SignalWait(T *sender, Signal signal, std::chrono::milliseconds timeout)
      : sender_(sender), signal_(signal), timeout_(timeout) {}
  // g++ moves the awaitable of a co_await into the frame; only a wait that has not begun is ever moved.
  SignalWait(SignalWait &&other) noexcept
      : sender_(std::move(other.sender_)),
        signal_(other.signal_),
        timeout_(other.timeout_),
        state_(std::move(other.state_)) {}
  SignalWait(const SignalWait &) = delete;
  SignalWait &operator=(const SignalWait &) = delete;
  SignalWait &operator=(SignalWait &&) = delete;
  ~SignalWait() { cancel(); }

  bool await_ready() const noexcept { return sender_.isNull(); }

  void await_suspend(std::coroutine_handle<> handle) {
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    state_ = std::make_shared<State>();
    state_->sender = sender_.data();
    state_->handle = handle;
    const std::weak_ptr<State> weak = state_;
    // Direct, so the value is taken at the emission and a second emission is never seen; the resumption
    // itself is posted.
    state_->emitted = QObject::connect(
        sender_.data(), signal_, sender_.data(),
        [weak](auto &&...args) {
          if (const auto state = weak.lock(); state && !state->settled) {
            state->value.emplace(std::forward<decltype(args)>(args)...);
            settle(state);
          }
        },
        Qt::DirectConnection);
    state_->destroyed = QObject::connect(sender_.data(), &QObject::destroyed, [weak]() {
      if (const auto state = weak.lock()) abandon(*state);
    });
    if (timeout_.count() >= 0) {
      state_->timer = std::make_unique<QTimer>();
      state_->timer->setSingleShot(true);
      QObject::connect(state_->timer.get(), &QTimer::timeout, [weak]() {
        if (const auto state = weak.lock(); state && !state->settled) settle(state);
      });
      state_->timer->start(timeout_);
    }
  }

  std::optional<Value> await_resume() {
    std::optional<Value> value;
    if (state_) value = std::move(state_->value);
    cancel();
    return value;
  }

 private:
  struct State {
    QPointer<QObject> sender;
    std::coroutine_handle<> handle;
    std::optional<Value> value;
    bool settled = false;
    QMetaObject::Connection emitted;
    QMetaObject::Connection destroyed;
    std::unique_ptr<QTimer> timer;
  };

  // The first of emission and timeout wins; the coroutine resumes from the event loop, never inside the
  // sender's emit, and only if the sender is still there then (Qt drops the posted call with it).
  static void settle(const std::shared_ptr<State> &state) {
    state->settled = true;
    QObject::disconnect(state->emitted);
    if (state->timer) state->timer->stop();
    QMetaObject::invokeMethod(
        state->sender.data(),
        [weak = std::weak_ptr<State>(state)]() {
          const auto alive = weak.lock();
          if (!alive) return;
          QObject::disconnect(alive->destroyed);
          if (const auto handle = std::exchange(alive->handle, {})) handle.resume();
        },
        Qt::QueuedConnection);
  }

  static void abandon(State &state) {
    state.settled = true;
    state.handle = {};
    QObject::disconnect(state.emitted);
    QObject::disconnect(state.destroyed);
    if (state.timer) state.timer->stop();
  }

  void cancel() {
    if (!state_) return;
    abandon(*state_);
    state_.reset();
  }

  QPointer<T> sender_;
  Signal signal_;
  std::chrono::milliseconds timeout_;
  std::shared_ptr<State> state_;
};

template <class T, class Signal>
SignalWait<T, Signal> nextSignal(T *sender, Signal signal) {
  return SignalWait<T, Signal>(sender, signal, std::chrono::milliseconds(-1));
}

template <class T, class Signal>
SignalWait<T, Signal> nextSignal(T *sender, Signal signal, std::chrono::milliseconds timeout) {
  return SignalWait<T, Signal>(sender, signal, timeout);
}

}  // namespace ovra
