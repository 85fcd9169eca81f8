#pragma once

#include "app/core/analytics/event_upload_result.h"
#include "app/core/app_logger.h"
#include "app/core/clock.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class AnalyticsRepositoryPort;
class AnalyticsStore;
class RemoteConfig;
class SessionStore;

// The current remote configuration snapshot, read afresh on every use.
using RemoteConfigSource = std::function<RemoteConfig()>;

// Runs one upload pass at a time: oldest pending events first, one request per batch, a back-off after
// a failure, events given up after too many failed attempts, and old synced events pruned.
class AnalyticsUploader {
 public:
  AnalyticsUploader(AnalyticsStore &store, AnalyticsRepositoryPort &repository, SessionStore &sessions,
                    RemoteConfigSource config, const Clock &clock, TimerSource &timers);
  ~AnalyticsUploader();

  QCoro::Task<BatchUploadResult> flush();
  // Whether a login session is stored; events of a guest wait for a later login.
  QCoro::Task<bool> canUpload();
  // Deletes synced events older than the retention, at most once every 6 hours.
  QCoro::Task<> pruneOld(QDateTime now);
  // The periodic pass; started once, later calls do nothing.
  void startTimer();
  bool hasTimer() const { return bool(timer_); }
  // A pass is running; the uploader must outlive it (the container keeps it for the process's life).
  bool passInFlight() const { return inFlight_; }

  // Starts a pass without waiting for it (timer ticks); the result is not needed.
  void flushDetached();

 private:
  QCoro::Task<BatchUploadResult> runPass(QDateTime now);

  AnalyticsStore &store_;
  AnalyticsRepositoryPort &repository_;
  SessionStore &sessions_;
  RemoteConfigSource config_;
  const Clock &clock_;
  TimerSource &timers_;
  AppLogger log_{QStringLiteral("analytics.upload")};

  std::unique_ptr<Timer> timer_;
  bool inFlight_ = false;
  std::optional<QDateTime> backoffUntil_;
  std::optional<QDateTime> lastPrune_;
};

}  // namespace ovra
