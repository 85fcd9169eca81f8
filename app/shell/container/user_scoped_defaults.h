#pragma once

#include "app/core/container/providers.h"

#include <array>

// The defaults of the user-scoped list: one per slot, each holding no value. The feature that owns a
// slot's account-dependent state (account, rights, growth, messages, resources, downloads) puts its own
// provider there at module start (FeatureHooks::setUserScoped), keeping the position; a slot no
// installed feature fills keeps its default, which is what a build with only the shell has.
namespace ovra::user_scoped {

// The value of a default: nothing.
struct NoValue {};
using EmptyDefault = FutureProvider<NoValue>;

extern const EmptyDefault currentUserProvider;
extern const EmptyDefault entitlementsProvider;
extern const EmptyDefault activeMembershipProvider;
extern const EmptyDefault capacityPacksProvider;
extern const EmptyDefault crystalBalanceProvider;
extern const EmptyDefault crystalWalletProvider;
extern const EmptyDefault crystalRulesProvider;
extern const EmptyDefault inviteOverviewProvider;
extern const EmptyDefault inviteRecordsProvider;
extern const EmptyDefault inviteCodeProvider;
extern const EmptyDefault growthProfileProvider;
extern const EmptyDefault growthTasksProvider;
extern const EmptyDefault unreadMessageCountProvider;
extern const EmptyDefault messageCentreFeedProvider;
extern const EmptyDefault announcementFeedProvider;
extern const EmptyDefault lifecycleProfileProvider;
extern const EmptyDefault recallTasksProvider;
extern const EmptyDefault adRewardGrantsProvider;
extern const EmptyDefault adEventsProvider;
extern const EmptyDefault adRewardHistoryProvider;
extern const EmptyDefault capacitySummaryProvider;
extern const EmptyDefault cloudResourcesProvider;
extern const EmptyDefault vaultResourcesProvider;
extern const EmptyDefault taskListEntriesProvider;

// The 24 defaults in the order of the user-scoped list.
const std::array<const provider_detail::ProviderBase *, 24> &defaultList();

}  // namespace ovra::user_scoped
