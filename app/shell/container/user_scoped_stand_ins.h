#pragma once

#include "app/shell/container/providers.h"

#include <array>


// Account-dependent state whose owners (account, rights, growth, messages, resources, downloads) are
// not part of the app yet. Each stand-in holds no value; the owner replaces it with its real provider
// in the user-scoped list, keeping the position.
namespace ovra::user_scoped {

// The value of a stand-in: nothing, until the owner's real type takes its place.
struct NoValueYet {};
using StandIn = FutureProvider<NoValueYet>;

extern const StandIn currentUserProvider;
extern const StandIn entitlementsProvider;
extern const StandIn activeMembershipProvider;
extern const StandIn capacityPacksProvider;
extern const StandIn crystalBalanceProvider;
extern const StandIn crystalWalletProvider;
extern const StandIn crystalRulesProvider;
extern const StandIn inviteOverviewProvider;
extern const StandIn inviteRecordsProvider;
extern const StandIn inviteCodeProvider;
extern const StandIn growthProfileProvider;
extern const StandIn growthTasksProvider;
extern const StandIn unreadMessageCountProvider;
extern const StandIn messageCentreFeedProvider;
extern const StandIn announcementFeedProvider;
extern const StandIn lifecycleProfileProvider;
extern const StandIn recallTasksProvider;
extern const StandIn adRewardGrantsProvider;
extern const StandIn adEventsProvider;
extern const StandIn adRewardHistoryProvider;
extern const StandIn capacitySummaryProvider;
extern const StandIn cloudResourcesProvider;
extern const StandIn vaultResourcesProvider;
extern const StandIn taskListEntriesProvider;

// The 24 stand-ins in the order of the user-scoped list.
const std::array<const provider_detail::ProviderBase*, 24>& standInList();

} // namespace ovra::user_scoped
