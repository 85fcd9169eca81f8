#include "app/core/analytics/analytics_queue.h"

#include "app/core/analytics/analytics_store.h"
#include "app/core/analytics/analytics_uploader.h"

namespace ovra {

AnalyticsQueue::AnalyticsQueue(AnalyticsStore &store, AnalyticsUploader &uploader, TimerSource &timers)
    : store_(store), uploader_(uploader), timers_(timers) {}

AnalyticsQueue::~AnalyticsQueue() = default;

QCoro::Task<> AnalyticsQueue::enqueue(AnalyticsEvent event) {
  // A failed store is logged by the store; there is nothing to upload for it. The answer goes to a
  // local first: g++ 12 loses the awaiting frame of a co_await written inside an if condition.
  // Nobody awaits it: the queue may have gone when the insert answers.
  const auto work = liveness_.begin();
  const bool stored = co_await store_.insert(std::move(event));
  if (!work.ownerAlive()) co_return;
  if (stored) scheduleFlush();
}

void AnalyticsQueue::scheduleFlush() {
  if (pending_) pending_->cancel();
  pending_ = timers_.singleShot(kFlushDelay, [this] { uploader_.flushDetached(); });
}

}  // namespace ovra
