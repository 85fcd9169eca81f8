#include "app/data/daos/analytics_dao.h"

namespace ovra::db {

SqlFilter AnalyticsDao::eventIdIn(const QStringList& eventIds) {
  return {QStringLiteral("\"event_id\" IN (") + placeholders(eventIds.size()) + QLatin1Char(')'), textParams(eventIds)};
}

QCoro::Task<void> AnalyticsDao::insertEvent(AnalyticsEventsCompanion event,
                                            std::vector<AnalyticsEventPropertiesCompanion> properties) {
  const AnalyticsEventsTable* events = &analyticsEvents();
  const AnalyticsEventPropertiesTable* props = &analyticsEventProperties();
  auto job = [events, props, event, properties](Connection& c) {
    c.insert(*events, event, InsertMode::OrIgnore);
    for (const AnalyticsEventPropertiesCompanion& p : properties) c.insert(*props, p, InsertMode::OrIgnore);
  };
  co_await db().transaction(job);
}

QCoro::Task<std::vector<PendingAnalyticsEvent>> AnalyticsDao::pendingEvents(qint64 limit) {
  auto job = [limit](Connection& c) {
    std::vector<PendingAnalyticsEvent> out;
    const auto rows = c.selectRows<AnalyticsEventRow>(
        QStringLiteral("SELECT * FROM \"analytics_events\" WHERE \"synced_at\" IS NULL ORDER BY \"occurred_at\" ASC LIMIT ?"),
        {limit});
    if (rows.empty()) return out;
    QStringList ids;
    QHash<QString, size_t> position;
    for (const AnalyticsEventRow& row : rows) {
      position.insert(row.id, out.size());
      ids << row.id;
      out.push_back({row, {}});
    }
    const SqlFilter filter = eventIdIn(ids);
    const auto props = c.selectRows<AnalyticsEventPropertyRow>(
        QStringLiteral("SELECT * FROM \"analytics_event_properties\" WHERE ") + filter.sql, filter.params);
    for (const AnalyticsEventPropertyRow& p : props) out[position.value(p.eventId)].properties.insert(p.key, p.value);
    return out;
  };
  co_return co_await db().run(job);
}

QCoro::Task<qint64> AnalyticsDao::markSynced(QStringList eventIds, QDateTime time) {
  qint64 changed = 0;
  if (eventIds.isEmpty()) co_return changed;
  auto job = [eventIds, time](Connection& c) {
    SqlParams params{toSql(time)};
    const SqlParams ids = textParams(eventIds);
    params.insert(params.end(), ids.begin(), ids.end());
    return c.execute(QStringLiteral("UPDATE \"analytics_events\" SET \"synced_at\" = ? WHERE \"id\" IN (") +
                         placeholders(eventIds.size()) + QLatin1Char(')'),
                     params);
  };
  changed = co_await db().run(job);
  co_return changed;
}

QCoro::Task<void> AnalyticsDao::markAttemptFailed(QStringList eventIds, QDateTime time) {
  if (eventIds.isEmpty()) co_return;
  auto job = [eventIds, time](Connection& c) {
    const auto rows = c.selectRows<AnalyticsEventRow>(
        QStringLiteral("SELECT * FROM \"analytics_events\" WHERE \"id\" IN (") + placeholders(eventIds.size()) +
            QLatin1Char(')'),
        textParams(eventIds));
    for (const AnalyticsEventRow& row : rows)
      c.execute(QStringLiteral("UPDATE \"analytics_events\" SET \"attempts\" = ?, \"last_attempt_at\" = ? WHERE \"id\" = ?"),
                {row.attempts + 1, toSql(time), row.id});
  };
  co_await db().transaction(job);
}

QCoro::Task<qint64> AnalyticsDao::deleteSyncedBefore(QDateTime cutoff) {
  auto job = [cutoff](Connection& c) {
    return c.execute(
        QStringLiteral("DELETE FROM \"analytics_events\" WHERE \"synced_at\" IS NOT NULL AND \"occurred_at\" < ?"),
        {toSql(cutoff)});
  };
  co_return co_await db().run(job);
}

}  // namespace ovra::db
