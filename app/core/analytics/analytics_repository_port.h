#pragma once

#include "app/core/analytics/analytics_event.h"
#include "app/core/analytics/event_upload_result.h"
#include "app/core/result.h"

#include <QDateTime>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

namespace ovra {

// The analytics tables and the upload call as guarded operations: what the store and the uploader need.
// The database layer implements it over its data-access object (app/data/analytics_repository.h).
class AnalyticsRepositoryPort {
 public:
  virtual ~AnalyticsRepositoryPort() = default;

  virtual QCoro::Task<Result<void>> insert(AnalyticsEvent event) = 0;
  virtual QCoro::Task<Result<std::vector<AnalyticsEvent>>> pendingBatch(int limit) = 0;
  virtual QCoro::Task<Result<qint64>> markSynced(QStringList eventIds, QDateTime time) = 0;
  virtual QCoro::Task<Result<void>> markAttemptFailed(QStringList eventIds, QDateTime time) = 0;
  virtual QCoro::Task<Result<qint64>> pruneSynced(QDateTime cutoff) = 0;
  virtual QCoro::Task<Result<EventUploadResponse>> uploadEvents(std::vector<AnalyticsEvent> events) = 0;
};

}  // namespace ovra
