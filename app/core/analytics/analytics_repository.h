/*
 * Declares coroutine operations that store events, read and mark them and upload a batch, each
 * public one answering with a Result. An event is split into one main row and a list of property
 * rows for writing, and rebuilt from a pending row for reading.
 */
#pragma once

#include "app/core/analytics/analytics_event.h"
#include "app/core/analytics/event_upload_result.h"
#include "app/core/app_logger.h"
#include "app/core/result.h"

#include <QDateTime>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

namespace ovra {

class AnalyticsApi;

namespace db {
// Declared only, which is enough for the references and signatures below and keeps the database
// headers out of this one.
class AnalyticsDao;
struct PendingAnalyticsEvent;
struct AnalyticsEventsCompanion;
struct AnalyticsEventPropertiesCompanion;
}  // namespace db

// The analytics tables and the upload call as guarded operations; converts between events and rows.
class AnalyticsRepository {
 public:
  // Both arguments are kept as references, so they must outlive the repository and any operation
  // still running.
  AnalyticsRepository(db::AnalyticsDao &dao, AnalyticsApi &api);

  QCoro::Task<Result<void>> insert(AnalyticsEvent event);
  QCoro::Task<Result<std::vector<AnalyticsEvent>>> pendingBatch(int limit);
  QCoro::Task<Result<qint64>> markSynced(QStringList eventIds, QDateTime time);
  QCoro::Task<Result<void>> markAttemptFailed(QStringList eventIds, QDateTime time);
  QCoro::Task<Result<qint64>> pruneSynced(QDateTime cutoff);
  QCoro::Task<Result<EventUploadResponse>> uploadEvents(std::vector<AnalyticsEvent> events);

  static db::AnalyticsEventsCompanion toCompanion(const AnalyticsEvent &event);
  static std::vector<db::AnalyticsEventPropertiesCompanion> toPropertyCompanions(const AnalyticsEvent &event);
  static AnalyticsEvent fromRow(const db::PendingAnalyticsEvent &row);

 private:
  // These two return plain tasks without a Result, so an error inside them has no return value to
  // travel in.
  QCoro::Task<void> insertRows(AnalyticsEvent event);
  QCoro::Task<std::vector<AnalyticsEvent>> readPending(int limit);

  db::AnalyticsDao &dao_;
  AnalyticsApi &api_;
  AppLogger log_{QStringLiteral("analytics.repository")};
};

}  // namespace ovra
