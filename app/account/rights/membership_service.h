#pragma once
// The membership service's entitlement computation. Until the rights logic is built, computing fails, so
// every reader falls back to the user's own settings (the scheduler runs the download setting as is).

#include "app/account/rights/entitlements.h"
#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"
#include "app/core/result.h"

#include <QCoroTask>

namespace ovra {

// "task.scheduler.maxConcurrent" clamped to 1..64: the bound of concurrent downloads.
qint64 maxConcurrentTasks(const RemoteConfig& config);

class MembershipService {
 public:
  virtual ~MembershipService() = default;
  virtual QCoro::Task<Result<Entitlements>> computeEntitlements();
  virtual void invalidateEntitlementsCache() {}

 private:
  AppLogger logger_{QStringLiteral("membership.service")};
};

}  // namespace ovra
