#pragma once

#include "app/core/liveness_guard.h"

#include "app/core/analytics/analytics_event.h"
#include "app/core/clock.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace ovra {

class AnalyticsStore;
class AnalyticsUploader;

// Stores each recorded event and asks for an upload pass 5 s after the last one stored, so a burst of
// events goes out in one request instead of one each.
class AnalyticsQueue {
 public:
  static constexpr std::chrono::seconds kFlushDelay{5};

  AnalyticsQueue(AnalyticsStore &store, AnalyticsUploader &uploader, TimerSource &timers);
  ~AnalyticsQueue();

  QCoro::Task<> enqueue(AnalyticsEvent event);
  void scheduleFlush();
  bool hasPendingFlush() const { return pending_ && pending_->isActive(); }
  // False while an event is still being stored; its owner deletes the queue only when idle.
  bool idle() const { return liveness_.idle(); }

 private:
  AnalyticsStore &store_;
  AnalyticsUploader &uploader_;
  TimerSource &timers_;
  std::unique_ptr<Timer> pending_;
  LivenessGuard liveness_;
};

}  // namespace ovra
