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

// co_await nextSignal(sender, &Class::signal[, timeout]) resumes the coroutine exactly once, always from
// the event loop (never inside the sender's emit or its destructor), with the first emission's arguments.
// The result is empty when the timeout passed or when the sender is gone: already at the co_await,
// destroyed while waiting, or destroyed after emitting and before the resumption. So a non-empty result
// means the sender still exists, and an empty one must be handled as "no answer": the code after the
// co_await checks its own guards (QPointer, a shared flag) before it touches anything that may have died
// with the sender, and ends its task as cancelled or failed.
//
// A wait is never left suspended for ever: a frame that nobody resumes keeps everything it holds (and
// every frame awaiting it) allocated until exit. The resumption is posted to the application object, so
// a wait whose sender goes after the event loop has ended (at exit) ends only if someone delivers the
// posted work once more; without an application object nothing is resumed.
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
    // Destroyed while waiting: the wait ends empty. Destroyed after the emission: the resumption is
    // already posted and finds the sender gone.
    state_->destroyed = QObject::connect(sender_.data(), &QObject::destroyed, [weak]() {
      if (const auto state = weak.lock(); state && !state->settled) settle(state);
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

  // The first of emission, timeout and the sender's end wins. The resumption is posted to the
  // application object, which outlives every sender; a value whose sender went meanwhile is dropped.
  static void settle(const std::shared_ptr<State> &state) {
    state->settled = true;
    QObject::disconnect(state->emitted);
    if (state->timer) state->timer->stop();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;  // the process is ending: nothing may run any more
    QMetaObject::invokeMethod(
        app,
        [weak = std::weak_ptr<State>(state)]() {
          const auto alive = weak.lock();
          if (!alive) return;
          QObject::disconnect(alive->destroyed);
          if (!alive->sender) alive->value.reset();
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
