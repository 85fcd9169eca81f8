// Users, devices and the membership and capacity snapshots.
#include "data_test_support.h"

#include "app/data/daos/membership_dao.h"
#include "app/data/daos/users_dao.h"

namespace ovra::db::testing {
namespace {

// The helpers fill in ids, owner and dates and leave the remaining columns unset, so the defaults
// that the tests read back come from the insert itself.
class AccountDaoTest : public DatabaseTest {
 protected:
  static UsersCompanion user(const QString &id) {
    UsersCompanion u;
    u.id = id;
    u.createdAt = at(1);
    u.updatedAt = at(2);
    return u;
  }
  static MembershipSnapshotCompanion membership(const QString &id, std::optional<QDateTime> expireAt) {
    MembershipSnapshotCompanion m;
    m.id = id;
    m.userId = QStringLiteral("u1");
    m.expireAt = expireAt;
    m.updatedAt = at(1);
    return m;
  }
  // Only the id and the end date vary, so any ordering seen between packs comes from those two.
  static CapacitySnapshotCompanion pack(const QString &id, qint64 expire) {
    CapacitySnapshotCompanion p;
    p.id = id;
    p.userId = QStringLiteral("u1");
    p.startAt = at(1);
    p.expireAt = at(expire);
    p.updatedAt = at(1);
    return p;
  }
};

TEST_F(AccountDaoTest, UsersInsertDefaultsAndPartialUpserts) {
  auto &dao = db_->usersDao();
  EXPECT_FALSE(await(dao.findById(QStringLiteral("u1"))).has_value());
  UsersCompanion first = user(QStringLiteral("u1"));
  // Set in the first write only, which makes it the marker for whether a later partial upsert
  // leaves unmentioned columns alone.
  first.deletedAt = at(40);
  await(dao.upsertUser(first));
  auto row = await(dao.findById(QStringLiteral("u1")));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->nickname, QString());
  EXPECT_EQ(row->status, QStringLiteral("active"));
  EXPECT_EQ(row->baseCapacityBytes, 0);

  UsersCompanion profile = user(QStringLiteral("u1"));
  profile.nickname = QStringLiteral("小明");
  // An explicit null is a value to be written, unlike deletedAt, which is not mentioned at all and
  // must keep its stored date.
  profile.email = ColumnValue<QString>::null();
  await(dao.upsertUser(profile));  // deletedAt absent: kept
  row = await(dao.findById(QStringLiteral("u1")));
  EXPECT_EQ(row->nickname, QStringLiteral("小明"));
  EXPECT_EQ(row->deletedAt, std::optional<QDateTime>(at(40)));

  // Both dates are given, so id is the only required value missing and the message has to name it.
  UsersCompanion noId;
  noId.createdAt = at(1);
  noId.updatedAt = at(1);
  EXPECT_TRUE(awaitFailure(dao.upsertUser(noId)).contains(QStringLiteral("\u2022 id: This value was required")));
}

TEST_F(AccountDaoTest, DevicesBelongToAnExistingUser) {
  await(db_->usersDao().upsertUser(user(QStringLiteral("u1"))));
  // The values go into the SQL text without escaping, so ids passed here must not contain a quote.
  const auto insertDevice = [](const char *id, const char *owner) {
    return QStringLiteral("INSERT INTO devices (id, user_id, platform, created_at) VALUES ('%1', '%2', 'linux', 0)")
        .arg(QString::fromUtf8(id), QString::fromUtf8(owner));
  };
  await(jobTask(*db_, [insertDevice](Connection &c) { c.execute(insertDevice("d1", "u1")); }));
  // No user called ghost exists, so the reference to the owner must make this insert fail.
  EXPECT_FALSE(
      awaitFailure(jobTask(*db_, [insertDevice](Connection &c) { c.execute(insertDevice("d2", "ghost")); })).isEmpty());
  // No statement here deletes from devices; the count of 0 relies on d1 being removed together
  // with its owner u1.
  await(jobTask(*db_, [](Connection &c) { c.execute(QStringLiteral("DELETE FROM users")); }));
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT count(*) FROM devices")), QStringLiteral("0"));
}

TEST_F(AccountDaoTest, LatestMembershipPrefersADatedEnd) {
  auto &dao = db_->membershipDao();
  EXPECT_FALSE(await(dao.latestMembership(QStringLiteral("u1"))).has_value());
  // No user row is inserted in this test, so a snapshot can be stored without its owner being
  // present.
  await(dao.upsertMembership(membership(QStringLiteral("open"), std::nullopt)));
  EXPECT_EQ(await(dao.latestMembership(QStringLiteral("u1")))->id, QStringLiteral("open"));
  await(dao.upsertMembership(membership(QStringLiteral("dated"), at(100))));
  // Written last but ending at 50, before the 100 of the dated one, so the newest insert must not
  // win; nor may the row without an end.
  await(dao.upsertMembership(membership(QStringLiteral("older"), at(50))));
  const auto latest = await(dao.latestMembership(QStringLiteral("u1")));
  EXPECT_EQ(latest->id, QStringLiteral("dated"));
  EXPECT_EQ(latest->tier, QStringLiteral("free"));
  EXPECT_EQ(latest->source, QStringLiteral("system"));

  // A full value set without dates clears the stored ones.
  MembershipSnapshotCompanion cleared = membership(QStringLiteral("dated"), std::nullopt);
  // The explicit null is what overwrites the stored end date of 100; leaving a column unset is the
  // case that keeps its old value in the user upsert.
  cleared.expireAt = ColumnValue<QDateTime>::null();
  cleared.planId = ColumnValue<QString>::null();
  await(dao.upsertMembership(cleared));
  // ifnull turns a cleared date into text, so that it can be compared as a string.
  EXPECT_EQ(
      raw()->scalar(QStringLiteral("SELECT ifnull(expire_at, 'null') FROM membership_snapshot WHERE id = 'dated'")),
      QStringLiteral("null"));
  // Three rows are stored for u1 by now (open, dated and older), and none of them may remain to be
  // found.
  await(dao.deleteMemberships(QStringLiteral("u1")));
  EXPECT_FALSE(await(dao.latestMembership(QStringLiteral("u1"))).has_value());
}

TEST_F(AccountDaoTest, CapacityPacksReplaceAsAWhole) {
  auto &dao = db_->membershipDao();
  CapacitySnapshotCompanion noStart = pack(QStringLiteral("p"), 5);
  // Puts the column back to unset, so the failure must name startAt.
  noStart.startAt = {};
  EXPECT_TRUE(awaitFailure(dao.upsertCapacityPack(noStart)).contains(QStringLiteral("startAt")));
  await(dao.upsertCapacityPack(pack(QStringLiteral("old"), 5)));
  auto packs = await(dao.capacityPacks(QStringLiteral("u1")));
  // A size of 1 also shows that the refused pack p left no row behind.
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].capacityBytes, 0);
  EXPECT_EQ(packs[0].status, QStringLiteral("active"));

  await(dao.replaceCapacityPacks(QStringLiteral("u1"), {pack(QStringLiteral("a"), 10), pack(QStringLiteral("b"), 30)}));
  packs = await(dao.capacityPacks(QStringLiteral("u1")));
  ASSERT_EQ(packs.size(), 2u);
  // The pack that ends later comes first: b at 30 before a at 10. The earlier pack old is gone, as
  // the size of 2 shows.
  EXPECT_EQ(packs[0].id, QStringLiteral("b"));
  // A failing pack undoes the delete too.
  EXPECT_FALSE(awaitFailure(dao.replaceCapacityPacks(QStringLiteral("u1"),
                                                     {pack(QStringLiteral("c"), 1), pack(QStringLiteral("c"), 2)}))
                   .isEmpty());
  // These are a and b again; without the rollback only one c would be left, giving 1.
  EXPECT_EQ(await(dao.capacityPacks(QStringLiteral("u1"))).size(), 2u);
}

}  // namespace
}  // namespace ovra::db::testing
