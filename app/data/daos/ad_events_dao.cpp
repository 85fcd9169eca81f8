#include "app/data/daos/ad_events_dao.h"

namespace ovra::db {

QCoro::Task<void> AdEventsDao::insertEvent(AdEventsCompanion values) {
  const AdEventsTable* table = &adEvents();
  co_await db().run([table, values](Connection& c) { c.insert(*table, values, InsertMode::OrIgnore); });
}

QCoro::Task<std::vector<AdEventRow>> AdEventsDao::recentEvents(QString userId, qint64 limit) {
  co_return co_await db().run([userId, limit](Connection& c) {
    return c.selectRows<AdEventRow>(
        QStringLiteral("SELECT * FROM \"ad_events\" WHERE \"user_id\" = ? ORDER BY \"occurred_at\" DESC LIMIT ?"),
        {userId, limit});
  });
}

}  // namespace ovra::db
