/*
 * Reads a user's ad reward grants, either the latest ones or those still in force at a given time.
 */
#include "app/data/daos/ad_reward_grants_dao.h"

namespace ovra::db {

QCoro::Task<std::vector<AdRewardGrantRow>> AdRewardGrantsDao::recentGrants(QString userId, qint64 limit) {
  auto job = [userId, limit](Connection &c) {
    return c.selectRows<AdRewardGrantRow>(
        QStringLiteral("SELECT * FROM \"ad_reward_grants\" WHERE \"user_id\" = ? ORDER BY \"granted_at\" DESC LIMIT ?"),
        {userId, limit});
  };
  return db().run(job);
}

QCoro::Task<std::vector<AdRewardGrantRow>> AdRewardGrantsDao::activeGrants(QString userId, QDateTime at) {
  auto job = [userId, at](Connection &c) {
    // The end is exclusive: a grant whose expires_at equals `at` is already out, and a NULL
    // expires_at does not match either.
    return c.selectRows<AdRewardGrantRow>(
        QStringLiteral("SELECT * FROM \"ad_reward_grants\" WHERE \"user_id\" = ? AND \"revoked_at\" IS NULL AND "
                       "\"expires_at\" > ? ORDER BY \"expires_at\" DESC"),
        {userId, toSql(at)});
  };
  return db().run(job);
}

}  // namespace ovra::db
