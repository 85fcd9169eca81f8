#pragma once
// Data access for analytics_events and analytics_event_properties.

#include "app/data/daos/dao_base.h"

#include <QMap>

namespace ovra::db {

struct PendingAnalyticsEvent {
  AnalyticsEventRow event;
  QMap<QString, QString> properties;
};

class AnalyticsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // event_id is one of the ids.
  static SqlFilter eventIdIn(const QStringList &eventIds);

  // One transaction: the event (skipped when its id is stored), then its properties (each skipped
  // when the event already has that key).
  QCoro::Task<void> insertEvent(AnalyticsEventsCompanion event,
                                std::vector<AnalyticsEventPropertiesCompanion> properties);
  // Up to `limit` events without synced_at, oldest first, each with its properties.
  QCoro::Task<std::vector<PendingAnalyticsEvent>> pendingEvents(qint64 limit);
  QCoro::Task<qint64> markSynced(QStringList eventIds, QDateTime time);
  // Raises attempts and sets last_attempt_at on every listed row, all or none.
  QCoro::Task<void> markAttemptFailed(QStringList eventIds, QDateTime time);
  // Deletes synced events that occurred before the cutoff (their properties stay).
  QCoro::Task<qint64> deleteSyncedBefore(QDateTime cutoff);
};

}  // namespace ovra::db
