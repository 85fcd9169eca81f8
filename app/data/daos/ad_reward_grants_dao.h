#pragma once
// Data access for ad_reward_grants (read only: the app never writes grants).

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class AdRewardGrantsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // The user's grants, newest granted_at first, at most `limit`.
  QCoro::Task<std::vector<AdRewardGrantRow>> recentGrants(QString userId, qint64 limit);
  // The user's grants not revoked and expiring after `at`, latest expires_at first.
  QCoro::Task<std::vector<AdRewardGrantRow>> activeGrants(QString userId, QDateTime at);
};

}  // namespace ovra::db
