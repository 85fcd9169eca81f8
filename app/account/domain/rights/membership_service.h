#pragma once
// The membership snapshots and the entitlements computed from them. Plain computations (no arguments) are
// answered from a 15-second cache; the download scheduler, task creation and the resource import use them.

#include "app/account/domain/rights/entitlement_service.h"
#include "app/account/domain/rights/entitlements.h"
#include "app/account/domain/rights/membership_repository.h"
#include "app/account/domain/rights/reward_grant.h"
#include "app/account/domain/rights/server_entitlement_holder.h"
#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/config/remote_config.h"
#include "app/core/result.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

// "task.scheduler.maxConcurrent" clamped to 1..64: the bound of concurrent downloads.
qint64 maxConcurrentTasks(const RemoteConfig &config);

// A computation with arguments: it neither reads nor fills the cache.
struct EntitlementRequest {
  std::optional<std::vector<RewardGrant>> rewardGrants;  // none: no grants
  std::optional<bool> synced;                            // none: true
};

class MembershipService {
 public:
  struct Sources {
    std::shared_ptr<MembershipRepository> repository;
    std::function<RemoteConfig()> config;  // the current remote configuration
    std::shared_ptr<ServerEntitlementHolder> holder;
    // The start-up wait for the first statement.
    std::function<QCoro::Task<void>()> awaitServerEntitlementAtStart;
    const Clock *clock = nullptr;
  };

  // Without sources (other features' tests): every computation and snapshot operation fails, so readers
  // fall back to their own settings.
  MembershipService();
  explicit MembershipService(Sources sources);
  virtual ~MembershipService() = default;

  virtual QCoro::Task<Result<Entitlements>> computeEntitlements();
  QCoro::Task<Result<Entitlements>> computeEntitlements(EntitlementRequest request);
  virtual void invalidateEntitlementsCache();

  QCoro::Task<Result<void>> saveMembership(Membership membership);
  QCoro::Task<Result<void>> clearMembership();
  // The packs of a statement requested for `requestedForUserId`; when someone else is signed in by now,
  // nothing is written.
  QCoro::Task<Result<void>> saveServerCapacityPacks(std::vector<CapacityPack> packs,
                                                    std::optional<QString> requestedForUserId);
  // The snapshot when it is an active VIP membership at `at` (default now), else none.
  QCoro::Task<Result<std::optional<Membership>>> resolveActiveMembership(std::optional<QDateTime> at = std::nullopt);
  // The one wait for the first rights statement (the holder's).
  std::shared_ptr<EntitlementLoadWaiter> whenEntitlementLoaded();

  const Sources &sources() const { return sources_; }

 private:
  QCoro::Task<Result<Entitlements>> guardedCompute(std::optional<std::vector<RewardGrant>> grants,
                                                   std::optional<bool> synced, bool plain);
  QCoro::Task<Entitlements> computeBody(std::vector<RewardGrant> grants, bool synced);
  QCoro::Task<std::optional<Membership>> resolveBody(QDateTime at);
  ServerEntitlementFigures heldFigures() const;
  QDateTime nowUtc() const;
  bool connected() const { return sources_.repository != nullptr; }

  Sources sources_;
  std::unique_ptr<EntitlementService> entitlementService_;
  std::optional<Entitlements> cached_;
  std::optional<Instant> cachedAt_;
  AppLogger log_{QStringLiteral("membership.service")};
};

}  // namespace ovra
