// Invites, ad events and ad reward grants.
#include "data_test_support.h"

#include "app/data/daos/ad_events_dao.h"
#include "app/data/daos/ad_reward_grants_dao.h"
#include "app/data/daos/invites_dao.h"

namespace ovra::db::testing {
namespace {

class GrowthDaoTest : public DatabaseTest {
 protected:
  // Status and reward columns stay unset here, so an insert shows the table's own defaults unless
  // a test fills them in.
  static InvitesCompanion invite(const QString &id, const QString &inviter, std::optional<QString> invitee,
                                 qint64 created) {
    InvitesCompanion i;
    i.id = id;
    i.inviterUserId = inviter;
    i.inviteeUserId = invitee;
    i.createdAt = at(created);
    return i;
  }
  // Id and idempotency key are separate arguments so that a test can repeat one while changing the
  // other.
  static AdEventsCompanion adEvent(const QString &id, const QString &key, std::optional<QString> user,
                                   qint64 occurred) {
    AdEventsCompanion e;
    e.id = id;
    e.userId = user;
    e.eventType = QStringLiteral("impression");
    e.idempotencyKey = key;
    e.occurredAt = at(occurred);
    return e;
  }
  // Writes through the raw connection, so the reads are tested against rows the DAO did not make.
  // Times are whole seconds. The verification id is derived from the id (`live-late` gives
  // `v-live-late`), so distinct ids also satisfy the unique constraint on that column. Values are
  // placed into the SQL as text, so pass plain ids without quotes.
  void grant(const char *id, const char *user, qint64 granted, qint64 expires, bool revoked = false) {
    raw()->exec(
        QStringLiteral("INSERT INTO ad_reward_grants (id, user_id, kind, verification_id, server_verified_at, "
                       "granted_at, expires_at, revoked_at, created_at) VALUES ('%1', '%2', 'accelerate', 'v-%1', 0, "
                       "%3, %4, %5, 0)")
            .arg(QString::fromUtf8(id), QString::fromUtf8(user))
            .arg(granted)
            .arg(expires)
            .arg(revoked ? QStringLiteral("1") : QStringLiteral("NULL")));
  }
};

TEST_F(GrowthDaoTest, InviteBatchUpdatesByIdAndNeverDeletesAClashingRow) {
  auto &dao = db_->invitesDao();
  InvitesCompanion full = invite(QStringLiteral("i1"), QStringLiteral("u1"), QStringLiteral("f1"), 10);
  full.status = QStringLiteral("rewarded");
  full.rewardDays = qint64{30};
  full.rejectReason = QStringLiteral("none");
  await(dao.upsertInvites({full, invite(QStringLiteral("i2"), QStringLiteral("u1"), std::nullopt, 20),
                           invite(QStringLiteral("i3"), QStringLiteral("u1"), std::nullopt, 30)}));
  // Newest first: i3 (30), i2 (20), i1 (10). The indexes below rely on this order, so `rows[1]` is
  // i2 and `rows[2]` is i1.
  auto rows = await(dao.invitesOfInviter(QStringLiteral("u1"), 100));
  ASSERT_EQ(rows.size(), 3u);  // two rows with no invitee coexist
  EXPECT_EQ(rows[0].id, QStringLiteral("i3"));
  EXPECT_EQ(rows[2].rewardDays, 30);
  EXPECT_EQ(rows[1].status, QStringLiteral("pending"));
  EXPECT_EQ(rows[1].rewardFirstCrystal, 0);

  // Same inviter and invitee under another id: the batch fails and the stored row is still there.
  InvitesCompanion update = invite(QStringLiteral("i2"), QStringLiteral("u1"), std::nullopt, 20);
  // This change to i2 is valid by itself and stands before the clashing row in the batch. Finding
  // i2 still `pending` afterwards shows that the whole batch was undone, not just the row that
  // failed.
  update.status = QStringLiteral("qualified");
  EXPECT_FALSE(awaitFailure(dao.upsertInvites({update, invite(QStringLiteral("clash"), QStringLiteral("u1"),
                                                              QStringLiteral("f1"), 40)}))
                   .isEmpty());
  rows = await(dao.invitesOfInviter(QStringLiteral("u1"), 100));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].id, QStringLiteral("i1"));
  EXPECT_EQ(rows[1].status, QStringLiteral("pending"));

  // A full value set replaces every column; what it leaves empty becomes null.
  InvitesCompanion replaced = invite(QStringLiteral("i1"), QStringLiteral("u1"), QStringLiteral("f1"), 10);
  // An explicit null is written, while a column that was never set is left alone: `reject_reason`
  // turns null, `reward_days` becomes 0 and `status` keeps `rewarded` from the first batch.
  replaced.rejectReason = ColumnValue<QString>::null();
  replaced.rewardDays = qint64{0};
  await(dao.upsertInvites({replaced}));
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT ifnull(reject_reason, 'null') || ',' || reward_days || ',' || status "
                                         "FROM invites WHERE id = 'i1'")),
            QStringLiteral("null,0,rewarded"));

  EXPECT_EQ(await(dao.invitesOfInviter(QStringLiteral("u1"), 2)).size(), 2u);
  // f1 appears only as an invitee, and the query matches the inviter column alone.
  EXPECT_TRUE(await(dao.invitesOfInviter(QStringLiteral("f1"), 100)).empty());
  // `createdAt` is missing and has no default, so the insert check rejects the set and no row x is
  // left behind.
  InvitesCompanion noDate;
  noDate.id = QStringLiteral("x");
  noDate.inviterUserId = QStringLiteral("u1");
  EXPECT_TRUE(awaitFailure(dao.upsertInvites({noDate})).contains(QStringLiteral("createdAt: This value was required")));
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT count(*) FROM invites WHERE id = 'x'")), QStringLiteral("0"));
}

TEST_F(GrowthDaoTest, AdEventsAreStoredOncePerIdOrKey) {
  auto &dao = db_->adEventsDao();
  // Five inserts leave two rows for u1. The second repeats id a, the third repeats key k1, and
  // both are dropped without an error; c has no user. That leaves d (14) and a (10), newest first.
  await(dao.insertEvent(adEvent(QStringLiteral("a"), QStringLiteral("k1"), QStringLiteral("u1"), 10)));
  await(dao.insertEvent(adEvent(QStringLiteral("a"), QStringLiteral("k2"), QStringLiteral("u1"), 11)));
  await(dao.insertEvent(adEvent(QStringLiteral("b"), QStringLiteral("k1"), QStringLiteral("u1"), 12)));
  await(dao.insertEvent(adEvent(QStringLiteral("c"), QStringLiteral("k3"), std::nullopt, 13)));
  await(dao.insertEvent(adEvent(QStringLiteral("d"), QStringLiteral("k4"), QStringLiteral("u1"), 14)));
  const auto events = await(dao.recentEvents(QStringLiteral("u1"), 100));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, QStringLiteral("d"));
  // Second 10 proves that the first row for id a survived, since the repeat carried 11.
  EXPECT_EQ(events[1].occurredAt, at(10));
  EXPECT_EQ(events[1].adPlatform, QStringLiteral("unknown"));
  EXPECT_EQ(events[1].requestId, QString());
  EXPECT_FALSE(events[1].extraJson.has_value());
  EXPECT_EQ(await(dao.recentEvents(QStringLiteral("u1"), 1)).size(), 1u);

  AdEventsCompanion noKey = adEvent(QStringLiteral("e"), QString(), QStringLiteral("u1"), 1);
  // The helper stored an empty string, which counts as a present value. Assigning `{}` makes the
  // column absent, and only that triggers the required-value message.
  noKey.idempotencyKey = {};
  EXPECT_TRUE(awaitFailure(dao.insertEvent(noKey)).contains(QStringLiteral("idempotencyKey: This value was required")));
}

TEST_F(GrowthDaoTest, GrantReadsFilterByUserTimeAndRevocation) {
  // At second 150 just the first two count as active. `expired` ended at 100, `exact` ends at 150
  // itself and a grant must outlast the moment asked about, `revoked` is out despite its expiry of
  // 400, and `other` belongs to u2.
  grant("live-late", "u1", 5, 300);
  grant("live-soon", "u1", 6, 200);
  grant("expired", "u1", 7, 100);
  grant("exact", "u1", 8, 150);
  grant("revoked", "u1", 9, 400, true);
  grant("other", "u2", 10, 500);
  auto &dao = db_->adRewardGrantsDao();
  QStringList ids;
  for (const auto &g : await(dao.activeGrants(QStringLiteral("u1"), at(150)))) ids << g.id;
  EXPECT_EQ(ids, (QStringList{"live-late", "live-soon"}));
  ids.clear();
  // Recent grants go by grant time alone: 9, 8, 7. Revoked and expired ones are included, and the
  // limit of 3 cuts off the two live grants.
  for (const auto &g : await(dao.recentGrants(QStringLiteral("u1"), 3))) ids << g.id;
  EXPECT_EQ(ids, (QStringList{"revoked", "exact", "expired"}));
  EXPECT_TRUE(await(dao.activeGrants(QStringLiteral("nobody"), at(0))).empty());
  // The id is new, but `v-other` was already used by the grant `other`, so the unique verification
  // id is what refuses this row.
  EXPECT_FALSE(awaitFailure(jobTask(*db_, [](Connection &c) {
                 c.execute(
                     QStringLiteral("INSERT INTO ad_reward_grants (id, user_id, kind, verification_id, "
                                    "server_verified_at, granted_at, expires_at, created_at) VALUES "
                                    "('dup', 'u1', 'x', 'v-other', 0, 0, 0, 0)"));
               })).isEmpty());
}

}  // namespace
}  // namespace ovra::db::testing
