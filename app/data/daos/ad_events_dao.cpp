/*
 * Records ad events and lists a user's latest ones.
 */
#include "app/data/daos/ad_events_dao.h"

namespace ovra::db {

QCoro::Task<void> AdEventsDao::insertEvent(AdEventsCompanion values) {
  const AdEventsTable *table = &adEvents();
  // The job runs on the database worker, so it carries its own copy of the values and a pointer to
  // the table object, which must still exist then.
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::OrIgnore); };
  return db().run(job);
}

QCoro::Task<std::vector<AdEventRow>> AdEventsDao::recentEvents(QString userId, qint64 limit) {
  auto job = [userId, limit](Connection &c) {
    return c.selectRows<AdEventRow>(
        QStringLiteral("SELECT * FROM \"ad_events\" WHERE \"user_id\" = ? ORDER BY \"occurred_at\" DESC LIMIT ?"),
        {userId, limit});
  };
  return db().run(job);
}

}  // namespace ovra::db
