#include "app/account/domain/rights/entitlement_start_wait.h"

#include "app/core/clock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace ovra {

namespace {

// The first of the statement and the time limit resumes the waiting coroutine. The resume is queued, so
// neither the timer nor the holder is on the stack when the waiting coroutine goes on.
struct StatementRace {
  bool settled = false;
  bool timedOut = false;
  std::coroutine_handle<> waiter;
  std::unique_ptr<Timer> timer;

  void settle(bool byTimeout) {
    if (settled) return;
    settled = true;
    timedOut = byTimeout;
    const auto handle = waiter;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
  }
};

struct StatementRaceAwaiter {
  std::shared_ptr<StatementRace> race;
  std::shared_ptr<EntitlementLoadWaiter> loaded;
  TimerSource *timers;

  bool await_ready() const noexcept { return loaded->isCompleted(); }
  void await_suspend(std::coroutine_handle<> handle) {
    race->waiter = handle;
    std::weak_ptr<StatementRace> weak = race;
    race->timer = timers->singleShot(kServerEntitlementWait, [weak] {
      if (auto r = weak.lock()) r->settle(true);
    });
    loaded->onCompleted([weak] {
      if (auto r = weak.lock()) r->settle(false);
    });
  }
  bool await_resume() const { return race->timedOut; }
};

}  // namespace

QCoro::Task<void> awaitServerEntitlementAtStart(std::shared_ptr<ServerEntitlementHolder> holder,
                                                SafeSessionProbe hasSessionSafely, TimerSource &timers) {
  if (!holder || holder->holdsStatement()) co_return;
  std::optional<bool> session;
  if (hasSessionSafely) session = co_await hasSessionSafely();
  if (!session.value_or(false)) co_return;
  auto race = std::make_shared<StatementRace>();
  // Named first: g++ 12 mishandles an aggregate temporary inside a co_await expression.
  StatementRaceAwaiter awaiter{race, holder->whenLoaded(), &timers};
  const bool timedOut = co_await awaiter;
  race->timer.reset();
  if (timedOut) holder->giveUpWaiting();
}

}  // namespace ovra
