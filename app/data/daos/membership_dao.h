#pragma once
// Data access for membership_snapshot and capacity_snapshot.

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class MembershipDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // Insert, or set the present columns of the row with the same id.
  QCoro::Task<void> upsertMembership(MembershipSnapshotCompanion values);
  // The user's membership with the latest expire_at; a row without an end sorts after dated ones.
  QCoro::Task<std::optional<MembershipRow>> latestMembership(QString userId);
  QCoro::Task<void> deleteMemberships(QString userId);
  // Insert, or set the present columns of the pack with the same id.
  QCoro::Task<void> upsertCapacityPack(CapacitySnapshotCompanion values);
  // The user's packs, latest expire_at first.
  QCoro::Task<std::vector<CapacityPackRow>> capacityPacks(QString userId);
  // In one transaction: delete the user's packs, then insert the given ones.
  QCoro::Task<void> replaceCapacityPacks(QString userId, std::vector<CapacitySnapshotCompanion> packs);
};

}  // namespace ovra::db
