#include "app/core/analytics/analytics_queue.h"

#include "app/core/analytics/analytics_store.h"
#include "app/core/analytics/analytics_uploader.h"

namespace ovra {

AnalyticsQueue::AnalyticsQueue(AnalyticsStore &store, AnalyticsUploader &uploader, TimerSource &timers)
    : store_(store), uploader_(uploader), timers_(timers) {}

AnalyticsQueue::~AnalyticsQueue() = default;

QCoro::Task<> AnalyticsQueue::enqueue(AnalyticsEvent event) {
  // A failed store is logged by the store; there is nothing to upload for it.
  if (co_await store_.insert(std::move(event))) scheduleFlush();
}

void AnalyticsQueue::scheduleFlush() {
  if (pending_) pending_->cancel();
  pending_ = timers_.singleShot(kFlushDelay, [this] { uploader_.flushDetached(); });
}

}  // namespace ovra
