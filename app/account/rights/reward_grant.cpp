/*
 * Reads the signed-in user's active ad rewards from the local ledger and translates the rows into
 * grants. The public call wraps the actual read in a guard, so an error is logged and comes out as
 * an empty list.
 */
#include "app/account/rights/reward_grant.h"

#include "app/core/clock.h"
#include "app/core/run_guarded.h"

namespace ovra {

ActiveRewardGrants::ActiveRewardGrants(db::AdRewardGrantsDao &dao, UserIdReader currentUserId, const Clock &clock)
    : dao_(dao), currentUserId_(std::move(currentUserId)), clock_(clock)
{
}

QCoro::Task<std::vector<RewardGrant>> ActiveRewardGrants::readGrants()
{
  std::vector<RewardGrant> grants;
  std::optional<QString> userId;
  if (currentUserId_)
    userId = co_await currentUserId_();
  // An empty reader, a signed-out user and an empty id all end here, before the ledger is queried.
  if (!userId || userId->isEmpty())
    co_return grants;
  const std::vector<db::AdRewardGrantRow> rows = co_await dao_.activeGrants(*userId, clock_.nowUtc());
  for (const db::AdRewardGrantRow &row : rows) {
    // Only the two kinds the app knows take part; anything else is a newer ledger's business.
    if (row.kind == QLatin1String("concurrency"))
      grants.push_back(RewardGrant{RewardKind::concurrency, row.expiresAt.toUTC(), row.value});
    else if (row.kind == QLatin1String("accelerate"))
      grants.push_back(RewardGrant{RewardKind::accelerate, row.expiresAt.toUTC(), row.value});
  }
  co_return grants;
}

QCoro::Task<std::vector<RewardGrant>> ActiveRewardGrants::activeRewardGrants()
{
  // The callable is a named local, so it stays alive in this frame while the guarded read is
  // suspended.
  auto operation = [this]() { return readGrants(); };
  const Result<std::vector<RewardGrant>> result = co_await runGuarded(operation);
  if (result.isFailure()) {
    log_.warning(QStringLiteral("read active reward grants failed"), {}, *result.error());
    co_return std::vector<RewardGrant>{};
  }
  co_return std::vector<RewardGrant>(result.value());
}

}  // namespace ovra
