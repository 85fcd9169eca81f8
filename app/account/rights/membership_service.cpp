/*
 * Bounds the configured download concurrency and answers an entitlement request with a failure.
 */
#include "app/account/rights/membership_service.h"

#include <algorithm>

namespace ovra {

qint64 maxConcurrentTasks(const RemoteConfig& config) {
  // Without the key 8 applies; a configured 0 becomes 1 and 100 becomes 64.
  return std::clamp<qint64>(config.getInt(QStringLiteral("task.scheduler.maxConcurrent"), 8), 1, 64);
}

QCoro::Task<Result<Entitlements>> MembershipService::computeEntitlements() {
  co_return Result<Entitlements>(
      Failure(AppError::create(AppErrorCode::entitlementRequired, QStringLiteral("会员权益暂不可用"))));
}

}  // namespace ovra
