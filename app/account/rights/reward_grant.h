#pragma once
// The locally kept ad rewards that raise the download concurrency. The ads feature keeps the ledger; the
// entitlements only read the user's active grants.

#include "app/core/app_logger.h"
#include "app/data/daos/ad_reward_grants_dao.h"

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>
#include <vector>

namespace ovra {

class Clock;

enum class RewardKind { concurrency, accelerate };

struct RewardGrant {
  RewardKind kind = RewardKind::concurrency;
  QDateTime expiresAt;  // active until then
  qint64 value = 0;
  bool operator==(const RewardGrant &) const = default;
};

// The signed-in user's grants that are not revoked and expire after now. Reading never fails: a failure
// counts as no grants. Stands where the ads service's ledger will stand once that feature is built.
class ActiveRewardGrants {
 public:
  using UserIdReader = std::function<QCoro::Task<std::optional<QString>>()>;
  ActiveRewardGrants(db::AdRewardGrantsDao &dao, UserIdReader currentUserId, const Clock &clock);

  QCoro::Task<std::vector<RewardGrant>> activeRewardGrants();

 private:
  QCoro::Task<std::vector<RewardGrant>> readGrants();

  db::AdRewardGrantsDao &dao_;
  UserIdReader currentUserId_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("ad.service")};
};

}  // namespace ovra
