/*
 * Defines providers that complete with an empty value and returns their addresses as one fixed
 * list. A single coroutine serves them all, so they differ only in name and identity. The list
 * points at the namespace-level objects and copies none of them, so an address taken from it
 * identifies the same provider everywhere.
 */
#include "app/shell/container/user_scoped_stand_ins.h"

namespace ovra::user_scoped {

namespace stand_in_detail {
// The ref is left unnamed because nothing is read through it, so these providers depend on no
// other.
QCoro::Task<NoValueYet> nothingYet(ProviderRef)
{
    // The co_return is needed even for an empty value, as it is what makes this function a
    // coroutine.
    co_return NoValueYet{};
}
} // namespace stand_in_detail

// One argument yields both the variable and its text name, so renaming an entry changes the two
// together.
#define OVRA_USER_SCOPED_STAND_IN(name) const StandIn name{#name, stand_in_detail::nothingYet};
OVRA_USER_SCOPED_STAND_IN(currentUserProvider)
OVRA_USER_SCOPED_STAND_IN(entitlementsProvider)
OVRA_USER_SCOPED_STAND_IN(activeMembershipProvider)
OVRA_USER_SCOPED_STAND_IN(capacityPacksProvider)
OVRA_USER_SCOPED_STAND_IN(crystalBalanceProvider)
OVRA_USER_SCOPED_STAND_IN(crystalWalletProvider)
OVRA_USER_SCOPED_STAND_IN(crystalRulesProvider)
OVRA_USER_SCOPED_STAND_IN(inviteOverviewProvider)
OVRA_USER_SCOPED_STAND_IN(inviteRecordsProvider)
OVRA_USER_SCOPED_STAND_IN(inviteCodeProvider)
OVRA_USER_SCOPED_STAND_IN(growthProfileProvider)
OVRA_USER_SCOPED_STAND_IN(growthTasksProvider)
OVRA_USER_SCOPED_STAND_IN(unreadMessageCountProvider)
OVRA_USER_SCOPED_STAND_IN(messageCentreFeedProvider)
OVRA_USER_SCOPED_STAND_IN(announcementFeedProvider)
OVRA_USER_SCOPED_STAND_IN(lifecycleProfileProvider)
OVRA_USER_SCOPED_STAND_IN(recallTasksProvider)
OVRA_USER_SCOPED_STAND_IN(adRewardGrantsProvider)
OVRA_USER_SCOPED_STAND_IN(adEventsProvider)
OVRA_USER_SCOPED_STAND_IN(adRewardHistoryProvider)
OVRA_USER_SCOPED_STAND_IN(capacitySummaryProvider)
OVRA_USER_SCOPED_STAND_IN(cloudResourcesProvider)
OVRA_USER_SCOPED_STAND_IN(vaultResourcesProvider)
OVRA_USER_SCOPED_STAND_IN(taskListEntriesProvider)
#undef OVRA_USER_SCOPED_STAND_IN

const std::array<const provider_detail::ProviderBase*, 24>& standInList()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. Order carries the meaning, not the names: with four entries a row,
    // cloudResourcesProvider sits at index 21, and inserting one before it would shift it and
    // those after it.
    static const std::array<const provider_detail::ProviderBase*, 24> list = {
        &currentUserProvider,        &entitlementsProvider,     &activeMembershipProvider, &capacityPacksProvider,
        &crystalBalanceProvider,     &crystalWalletProvider,    &crystalRulesProvider,     &inviteOverviewProvider,
        &inviteRecordsProvider,      &inviteCodeProvider,       &growthProfileProvider,    &growthTasksProvider,
        &unreadMessageCountProvider, &messageCentreFeedProvider, &announcementFeedProvider, &lifecycleProfileProvider,
        &recallTasksProvider,        &adRewardGrantsProvider, &adEventsProvider,     &adRewardHistoryProvider,
        &capacitySummaryProvider,    &cloudResourcesProvider,   &vaultResourcesProvider,   &taskListEntriesProvider,
    };
    return list;
}

} // namespace ovra::user_scoped
