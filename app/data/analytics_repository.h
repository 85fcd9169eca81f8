/*
 * Declares the database and network side of the analytics port. The overrides start guarded work
 * and return a Result, the static functions translate between events and table rows, and the two
 * private coroutines do the steps that need both a DAO call and a translation.
 */
#pragma once

#include "app/core/analytics/analytics_repository_port.h"
#include "app/core/app_logger.h"
#include "app/core/result.h"

#include <QDateTime>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

namespace ovra {

// Declared by name only, which is enough for the references and signatures below; the source file
// includes the full types.
class AnalyticsApi;

namespace db {
class AnalyticsDao;
struct PendingAnalyticsEvent;
struct AnalyticsEventsCompanion;
struct AnalyticsEventPropertiesCompanion;
}  // namespace db

// Core's analytics port over the analytics tables' DAO and the events API; converts between events and rows.
class AnalyticsRepository final : public AnalyticsRepositoryPort {
 public:
  AnalyticsRepository(db::AnalyticsDao &dao, AnalyticsApi &api);

  QCoro::Task<Result<void>> insert(AnalyticsEvent event) override;
  QCoro::Task<Result<std::vector<AnalyticsEvent>>> pendingBatch(int limit) override;
  QCoro::Task<Result<qint64>> markSynced(QStringList eventIds, QDateTime time) override;
  QCoro::Task<Result<void>> markAttemptFailed(QStringList eventIds, QDateTime time) override;
  QCoro::Task<Result<qint64>> pruneSynced(QDateTime cutoff) override;
  QCoro::Task<Result<EventUploadResponse>> uploadEvents(std::vector<AnalyticsEvent> events) override;

  static db::AnalyticsEventsCompanion toCompanion(const AnalyticsEvent &event);
  static std::vector<db::AnalyticsEventPropertiesCompanion> toPropertyCompanions(const AnalyticsEvent &event);
  static AnalyticsEvent fromRow(const db::PendingAnalyticsEvent &row);

 private:
  QCoro::Task<void> insertRows(AnalyticsEvent event);
  QCoro::Task<std::vector<AnalyticsEvent>> readPending(int limit);

  // Both are borrowed, not owned: the DAO and the API must outlive this object and every task it
  // has started.
  db::AnalyticsDao &dao_;
  AnalyticsApi &api_;
  AppLogger log_{QStringLiteral("analytics.repository")};
};

}  // namespace ovra
