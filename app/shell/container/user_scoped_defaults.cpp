/*
 * Supplies a provider with an empty value for each user-scoped slot and lists their addresses in
 * slot order. The FeatureHooks constructor copies those pointers into its table, where an owner
 * may replace single entries. An account change then resets whatever the table holds, from first
 * to last.
 */
#include "app/shell/container/user_scoped_defaults.h"

namespace ovra::user_scoped {

namespace default_detail {
QCoro::Task<NoValue> noValue(ProviderRef) { co_return NoValue{}; }
}  // namespace default_detail

// Stringizing the argument keeps a provider's identifier and its text name equal:
// currentUserProvider is built with "currentUserProvider". The semicolon is part of the macro, so
// the uses below have none.
#define OVRA_USER_SCOPED_DEFAULT(name) const EmptyDefault name{#name, default_detail::noValue};
OVRA_USER_SCOPED_DEFAULT(currentUserProvider)
OVRA_USER_SCOPED_DEFAULT(entitlementsProvider)
OVRA_USER_SCOPED_DEFAULT(activeMembershipProvider)
OVRA_USER_SCOPED_DEFAULT(capacityPacksProvider)
OVRA_USER_SCOPED_DEFAULT(crystalBalanceProvider)
OVRA_USER_SCOPED_DEFAULT(crystalWalletProvider)
OVRA_USER_SCOPED_DEFAULT(crystalRulesProvider)
OVRA_USER_SCOPED_DEFAULT(inviteOverviewProvider)
OVRA_USER_SCOPED_DEFAULT(inviteRecordsProvider)
OVRA_USER_SCOPED_DEFAULT(inviteCodeProvider)
OVRA_USER_SCOPED_DEFAULT(growthProfileProvider)
OVRA_USER_SCOPED_DEFAULT(growthTasksProvider)
OVRA_USER_SCOPED_DEFAULT(unreadMessageCountProvider)
OVRA_USER_SCOPED_DEFAULT(messageCentreFeedProvider)
OVRA_USER_SCOPED_DEFAULT(announcementFeedProvider)
OVRA_USER_SCOPED_DEFAULT(lifecycleProfileProvider)
OVRA_USER_SCOPED_DEFAULT(recallTasksProvider)
OVRA_USER_SCOPED_DEFAULT(adRewardGrantsProvider)
OVRA_USER_SCOPED_DEFAULT(adEventsProvider)
OVRA_USER_SCOPED_DEFAULT(adRewardHistoryProvider)
OVRA_USER_SCOPED_DEFAULT(capacitySummaryProvider)
OVRA_USER_SCOPED_DEFAULT(cloudResourcesProvider)
OVRA_USER_SCOPED_DEFAULT(vaultResourcesProvider)
OVRA_USER_SCOPED_DEFAULT(taskListEntriesProvider)
#undef OVRA_USER_SCOPED_DEFAULT

const std::array<const provider_detail::ProviderBase *, 24> &defaultList() {
  // Positions must match UserScopedSlot: unreadMessageCount is 12 there and opens the fourth row
  // of four here. A missing entry would still compile and leave a null at the end, which the reset
  // would dereference. Only addresses are taken, so the list can be built before the providers are
  // constructed.
  static const std::array<const provider_detail::ProviderBase *, 24> list = {
      &currentUserProvider,        &entitlementsProvider,      &activeMembershipProvider, &capacityPacksProvider,
      &crystalBalanceProvider,     &crystalWalletProvider,     &crystalRulesProvider,     &inviteOverviewProvider,
      &inviteRecordsProvider,      &inviteCodeProvider,        &growthProfileProvider,    &growthTasksProvider,
      &unreadMessageCountProvider, &messageCentreFeedProvider, &announcementFeedProvider, &lifecycleProfileProvider,
      &recallTasksProvider,        &adRewardGrantsProvider,    &adEventsProvider,         &adRewardHistoryProvider,
      &capacitySummaryProvider,    &cloudResourcesProvider,    &vaultResourcesProvider,   &taskListEntriesProvider,
  };
  return list;
}

}  // namespace ovra::user_scoped
