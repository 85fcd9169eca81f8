/*
 * Keeps analytics events in the local database until they are synced. insertEvent stores an event
 * with its properties, and pendingEvents hands out the unsynced ones. The caller then reports the
 * outcome by id: markSynced takes events out of the pending set, while markAttemptFailed leaves
 * them in it for another try. deleteSyncedBefore clears old events that were synced.
 */
#include "app/data/daos/analytics_dao.h"

namespace ovra::db {

SqlFilter AnalyticsDao::eventIdIn(const QStringList &eventIds) {
  return {QStringLiteral("\"event_id\" IN (") + placeholders(eventIds.size()) + QLatin1Char(')'), textParams(eventIds)};
}

QCoro::Task<void> AnalyticsDao::insertEvent(AnalyticsEventsCompanion event,
                                            std::vector<AnalyticsEventPropertiesCompanion> properties) {
  const AnalyticsEventsTable *events = &analyticsEvents();
  const AnalyticsEventPropertiesTable *props = &analyticsEventProperties();
  auto job = [events, props, event, properties](Connection &c) {
    c.insert(*events, event, InsertMode::OrIgnore);
    // Runs even when the event was already stored, so a repeated call can add missing keys but
    // changes no stored value.
    for (const AnalyticsEventPropertiesCompanion &p : properties) c.insert(*props, p, InsertMode::OrIgnore);
  };
  return db().transaction(job);
}

QCoro::Task<std::vector<PendingAnalyticsEvent>> AnalyticsDao::pendingEvents(qint64 limit) {
  auto job = [limit](Connection &c) {
    std::vector<PendingAnalyticsEvent> out;
    const auto rows = c.selectRows<AnalyticsEventRow>(
        QStringLiteral(
            "SELECT * FROM \"analytics_events\" WHERE \"synced_at\" IS NULL ORDER BY \"occurred_at\" ASC LIMIT ?"),
        {limit});
    // Returning here keeps the property query from getting an empty IN list.
    if (rows.empty()) return out;
    QStringList ids;
    QHash<QString, size_t> position;
    for (const AnalyticsEventRow &row : rows) {
      // The size is read before the push, so it is the index this row is about to take: the first
      // id maps to 0, the second to 1.
      position.insert(row.id, out.size());
      ids << row.id;
      out.push_back({row, {}});
    }
    const SqlFilter filter = eventIdIn(ids);
    const auto props = c.selectRows<AnalyticsEventPropertyRow>(
        QStringLiteral("SELECT * FROM \"analytics_event_properties\" WHERE ") + filter.sql, filter.params);
    for (const AnalyticsEventPropertyRow &p : props) out[position.value(p.eventId)].properties.insert(p.key, p.value);
    return out;
  };
  return db().run(job);
}

QCoro::Task<qint64> AnalyticsDao::markSynced(QStringList eventIds, QDateTime time) {
  auto job = [eventIds, time](Connection &c) -> qint64 {
    if (eventIds.isEmpty()) return 0;  // no statement at all
    // Values follow the order of the marks: the time for SET, then the ids. Two ids give three
    // values.
    SqlParams params{toSql(time)};
    const SqlParams ids = textParams(eventIds);
    params.insert(params.end(), ids.begin(), ids.end());
    return c.execute(QStringLiteral("UPDATE \"analytics_events\" SET \"synced_at\" = ? WHERE \"id\" IN (") +
                         placeholders(eventIds.size()) + QLatin1Char(')'),
                     params);
  };
  return db().run(job);
}

QCoro::Task<void> AnalyticsDao::markAttemptFailed(QStringList eventIds, QDateTime time) {
  auto job = [eventIds, time](Connection &c) {
    if (eventIds.isEmpty()) return;  // no statement, no transaction
    // The count is read and written back in one transaction, so no other write comes between: a
    // row read with 2 attempts is stored with 3.
    c.transaction([&](Connection &tx) {
      const auto rows =
          tx.selectRows<AnalyticsEventRow>(QStringLiteral("SELECT * FROM \"analytics_events\" WHERE \"id\" IN (") +
                                               placeholders(eventIds.size()) + QLatin1Char(')'),
                                           textParams(eventIds));
      for (const AnalyticsEventRow &row : rows)
        tx.execute(QStringLiteral(
                       "UPDATE \"analytics_events\" SET \"attempts\" = ?, \"last_attempt_at\" = ? WHERE \"id\" = ?"),
                   {row.attempts + 1, toSql(time), row.id});
    });
  };
  return db().run(job);
}

QCoro::Task<qint64> AnalyticsDao::deleteSyncedBefore(QDateTime cutoff) {
  // Age is judged by occurred_at, not synced_at: an old event goes even if it was synced a moment
  // ago.
  auto job = [cutoff](Connection &c) {
    return c.execute(
        QStringLiteral("DELETE FROM \"analytics_events\" WHERE \"synced_at\" IS NOT NULL AND \"occurred_at\" < ?"),
        {toSql(cutoff)});
  };
  return db().run(job);
}

}  // namespace ovra::db
