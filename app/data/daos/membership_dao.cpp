#include "app/data/daos/membership_dao.h"

namespace ovra::db {

QCoro::Task<void> MembershipDao::upsertMembership(MembershipSnapshotCompanion values) {
  const MembershipSnapshotTable* table = &membershipSnapshot();
  co_await db().run([table, values](Connection& c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); });
}

QCoro::Task<std::optional<MembershipRow>> MembershipDao::latestMembership(QString userId) {
  co_return co_await db().run([userId](Connection& c) {
    return c.selectSingle<MembershipRow>(
        QStringLiteral("SELECT * FROM \"membership_snapshot\" WHERE \"user_id\" = ? "
                       "ORDER BY \"expire_at\" DESC NULLS LAST LIMIT 1"),
        {userId});
  });
}

QCoro::Task<void> MembershipDao::deleteMemberships(QString userId) {
  co_await db().run([userId](Connection& c) {
    c.execute(QStringLiteral("DELETE FROM \"membership_snapshot\" WHERE \"user_id\" = ?"), {userId});
  });
}

QCoro::Task<void> MembershipDao::upsertCapacityPack(CapacitySnapshotCompanion values) {
  const CapacitySnapshotTable* table = &capacitySnapshot();
  co_await db().run([table, values](Connection& c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); });
}

QCoro::Task<std::vector<CapacityPackRow>> MembershipDao::capacityPacks(QString userId) {
  co_return co_await db().run([userId](Connection& c) {
    return c.selectRows<CapacityPackRow>(
        QStringLiteral("SELECT * FROM \"capacity_snapshot\" WHERE \"user_id\" = ? ORDER BY \"expire_at\" DESC"), {userId});
  });
}

QCoro::Task<void> MembershipDao::replaceCapacityPacks(QString userId, std::vector<CapacitySnapshotCompanion> packs) {
  const CapacitySnapshotTable* table = &capacitySnapshot();
  co_await db().transaction([table, userId, packs](Connection& c) {
    c.execute(QStringLiteral("DELETE FROM \"capacity_snapshot\" WHERE \"user_id\" = ?"), {userId});
    for (const CapacitySnapshotCompanion& pack : packs) c.insert(*table, pack);
  });
}

}  // namespace ovra::db
