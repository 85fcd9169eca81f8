#pragma once

#include "app/core/analytics/analytics_event.h"
#include "app/core/app_logger.h"

#include <QDateTime>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

namespace ovra {

class AnalyticsRepositoryPort;

// Plain answers over the repository for the queue and the uploader: failures are logged here and
// become "not stored", "nothing pending" or "nothing deleted", never an exception.
class AnalyticsStore {
 public:
  explicit AnalyticsStore(AnalyticsRepositoryPort &repository) : repository_(repository) {}

  QCoro::Task<bool> insert(AnalyticsEvent event);
  QCoro::Task<std::vector<AnalyticsEvent>> pendingBatch(int limit);
  QCoro::Task<> markSynced(QStringList eventIds, QDateTime time);
  QCoro::Task<> markAttemptFailed(QStringList eventIds, QDateTime time);
  QCoro::Task<qint64> pruneSynced(QDateTime cutoff);

 private:
  AnalyticsRepositoryPort &repository_;
  AppLogger log_{QStringLiteral("analytics.store")};
};

}  // namespace ovra
