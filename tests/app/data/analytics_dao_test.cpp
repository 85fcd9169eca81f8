// The analytics event store.
#include "data_test_support.h"

#include "app/data/daos/analytics_dao.h"

namespace ovra::db::testing {
namespace {

class AnalyticsDaoTest : public DatabaseTest {
 protected:
  // Only the id, name and time are set, so the store must supply the rest; `attempts` reading back
  // as 0 below depends on that.
  static AnalyticsEventsCompanion event(const QString &id, qint64 occurred) {
    AnalyticsEventsCompanion e;
    e.id = id;
    e.name = QStringLiteral("app_open");
    e.occurredAt = at(occurred);
    return e;
  }
  // Each pair splits at its first `=` only, so `a=b=c` gives key `a` and value `b=c`.
  static std::vector<AnalyticsEventPropertiesCompanion> props(const QString &eventId, const QStringList &pairs) {
    std::vector<AnalyticsEventPropertiesCompanion> out;
    for (const QString &pair : pairs) {
      AnalyticsEventPropertiesCompanion p;
      p.eventId = eventId;
      p.key = pair.section(QLatin1Char('='), 0, 0);
      p.value = pair.section(QLatin1Char('='), 1);
      out.push_back(p);
    }
    return out;
  }
  AnalyticsDao &dao() { return db_->analyticsDao(); }
};

TEST_F(AnalyticsDaoTest, RepeatedInsertAddsOnlyNewKeys) {
  await(dao().insertEvent(event("e1", 10), props("e1", {"tab=home"})));
  // The same id with a later time: the stored event must keep second 10, not take 99.
  AnalyticsEventsCompanion changed = event("e1", 99);
  // `tab` is already stored and `source` comes twice in one call. The first value wins in both
  // cases, so `home` and `deeplink` remain.
  await(dao().insertEvent(changed, props("e1", {"tab=cloud", "source=deeplink", "source=again"})));
  const auto pending = await(dao().pendingEvents(10));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].event.occurredAt, at(10));
  EXPECT_EQ(pending[0].properties.value(QStringLiteral("tab")), QStringLiteral("home"));
  EXPECT_EQ(pending[0].properties.value(QStringLiteral("source")), QStringLiteral("deeplink"));
  EXPECT_EQ(pending[0].event.attempts, 0);
}

TEST_F(AnalyticsDaoTest, PendingBatchesSyncAndRetries) {
  EXPECT_TRUE(await(dao().pendingEvents(5)).empty());
  await(dao().insertEvent(event("late", 30), {}));
  // Inserted out of time order on purpose, so a limit of 1 returns `early` (second 10) only if the
  // oldest event comes first.
  await(dao().insertEvent(event("early", 10), props("early", {"k=v"})));
  await(dao().insertEvent(event("mid", 20), {}));
  auto batch = await(dao().pendingEvents(1));
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].event.id, QStringLiteral("early"));

  EXPECT_EQ(await(dao().markSynced({}, at(40))), 0);
  // The result counts rows changed, not ids passed: `ghost` matches nothing, so two ids give 1.
  EXPECT_EQ(await(dao().markSynced({QStringLiteral("early"), QStringLiteral("ghost")}, at(40))), 1);
  // An empty id list must touch no row. If it did, `mid` would end with more than the two attempts
  // made at 41 and 42.
  await(dao().markAttemptFailed({}, at(41)));
  await(dao().markAttemptFailed({QStringLiteral("mid"), QStringLiteral("ghost")}, at(41)));
  await(dao().markAttemptFailed({QStringLiteral("mid")}, at(42)));
  batch = await(dao().pendingEvents(10));
  // `early` is synced and no longer pending, which leaves `mid` (20) before `late` (30).
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].event.id, QStringLiteral("mid"));
  EXPECT_EQ(batch[0].event.attempts, 2);
  EXPECT_EQ(batch[0].event.lastAttemptAt, std::optional<QDateTime>(at(42)));
  EXPECT_TRUE(batch[0].properties.isEmpty());

  // Pruning drops synced events only, and leaves their properties.
  EXPECT_EQ(await(dao().deleteSyncedBefore(at(100))), 1);
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT group_concat(event_id) FROM analytics_event_properties")),
            QStringLiteral("early"));
  EXPECT_EQ(await(dao().pendingEvents(10)).size(), 2u);
}

TEST_F(AnalyticsDaoTest, EventIdFilterBindsEachId) {
  // The second id carries a quote and a comment marker. Neither may reach the SQL text, which
  // holds one placeholder per id.
  const SqlFilter filter = AnalyticsDao::eventIdIn({QStringLiteral("a"), QStringLiteral("b'); --")});
  EXPECT_EQ(filter.sql, QStringLiteral("\"event_id\" IN (?, ?)"));
  EXPECT_EQ(filter.params.size(), 2u);
}

}  // namespace
}  // namespace ovra::db::testing
