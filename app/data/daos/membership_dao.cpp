/*
 * Holds local snapshots of a user's memberships and capacity packs in two tables. Single rows are
 * written by upsert on their primary key, and reads are ordered by expire_at. Packs can also be
 * replaced as a whole set, which drops the ones missing from the new set.
 */
#include "app/data/daos/membership_dao.h"

namespace ovra::db {

QCoro::Task<void> MembershipDao::upsertMembership(MembershipSnapshotCompanion values) {
  const MembershipSnapshotTable *table = &membershipSnapshot();
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

QCoro::Task<std::optional<MembershipRow>> MembershipDao::latestMembership(QString userId) {
  auto job = [userId](Connection &c) {
    // With ends in May, in June and NULL, the June row is chosen; the NULL row is returned only
    // when the user has no dated one.
    return c.selectSingle<MembershipRow>(QStringLiteral("SELECT * FROM \"membership_snapshot\" WHERE \"user_id\" = ? "
                                                        "ORDER BY \"expire_at\" DESC NULLS LAST LIMIT 1"),
                                         {userId});
  };
  return db().run(job);
}

QCoro::Task<void> MembershipDao::deleteMemberships(QString userId) {
  auto job = [userId](Connection &c) {
    c.execute(QStringLiteral("DELETE FROM \"membership_snapshot\" WHERE \"user_id\" = ?"), {userId});
  };
  return db().run(job);
}

QCoro::Task<void> MembershipDao::upsertCapacityPack(CapacitySnapshotCompanion values) {
  const CapacitySnapshotTable *table = &capacitySnapshot();
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

QCoro::Task<std::vector<CapacityPackRow>> MembershipDao::capacityPacks(QString userId) {
  auto job = [userId](Connection &c) {
    return c.selectRows<CapacityPackRow>(
        QStringLiteral("SELECT * FROM \"capacity_snapshot\" WHERE \"user_id\" = ? ORDER BY \"expire_at\" DESC"),
        {userId});
  };
  return db().run(job);
}

QCoro::Task<void> MembershipDao::replaceCapacityPacks(QString userId, std::vector<CapacitySnapshotCompanion> packs) {
  const CapacitySnapshotTable *table = &capacitySnapshot();
  auto job = [table, userId, packs](Connection &c) {
    // The delete comes first so that new packs do not meet the user's old rows under the same ids.
    // It covers this user alone, so the packs passed in must carry the same user id. An empty list
    // leaves the user without packs, and a failed insert brings the old ones back.
    c.execute(QStringLiteral("DELETE FROM \"capacity_snapshot\" WHERE \"user_id\" = ?"), {userId});
    for (const CapacitySnapshotCompanion &pack : packs) c.insert(*table, pack);
  };
  return db().transaction(job);
}

}  // namespace ovra::db
