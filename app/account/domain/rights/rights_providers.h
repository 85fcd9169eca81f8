#pragma once
// The rights services and the values the screens watch, in the service container.

#include "app/account/domain/rights/entitlements.h"
#include "app/account/domain/rights/membership.h"
#include "app/account/domain/rights/membership_hint.h"
#include "app/account/domain/rights/membership_repository.h"
#include "app/account/domain/rights/membership_service.h"
#include "app/account/domain/rights/reward_grant.h"
#include "app/account/domain/rights/server_entitlement_holder.h"
#include "app/core/container/providers.h"

#include <memory>
#include <optional>
#include <vector>

namespace ovra {

extern const ValueProvider<std::shared_ptr<MembershipRepository>> membershipRepositoryProvider;
extern const ValueProvider<std::shared_ptr<ServerEntitlementHolder>> serverEntitlementHolderProvider;
extern const ValueProvider<std::shared_ptr<MembershipHintHolder>> membershipHintHolderProvider;
// Drops its cached entitlements whenever the held statement changes.
extern const ValueProvider<std::shared_ptr<MembershipService>> membershipServiceProvider;
// The reward ledger the entitlements read their active grants from (the ads feature's, once installed).
extern const ValueProvider<std::shared_ptr<const RewardGrantLedger>> activeRewardGrantsProvider;

// Whether a rights statement is held; emits only when that changes.
extern const StreamProvider<bool> serverEntitlementHeldProvider;
// The entitlements the screens show: with the active reward grants, synced when a statement is held or
// nobody is signed in. Rebuilt when a statement becomes held or is dropped.
extern const FutureProvider<Entitlements> entitlementsProvider;
// The active VIP membership at the time it is built, or none.
extern const FutureProvider<std::optional<Membership>> activeMembershipProvider;
extern const FutureProvider<std::vector<CapacityPack>> capacityPacksProvider;

// SessionStore::hasSession through the container; none when asking failed.
QCoro::Task<std::optional<bool>> hasSessionSafely(ServiceContainer &container);

}  // namespace ovra
