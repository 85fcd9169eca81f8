#pragma once
// The crystal wallet as the service container holds it. Writers never set these values: they mark them
// stale, and the next watcher loads them again.

#include "app/core/container/providers.h"
#include "app/growth/domain/crystals/speed_stone_api.h"
#include "app/growth/domain/crystals/welfare_overview.h"

#include <functional>
#include <memory>

namespace ovra {

extern const ValueProvider<std::shared_ptr<SpeedStoneApi>> speedStoneApiProvider;
extern const FutureProvider<SpeedStoneRules> crystalRulesProvider;
extern const FutureProvider<SpeedStoneBalance> crystalBalanceProvider;
extern const FutureProvider<int> crystalBalanceNumberProvider;
extern const FutureProvider<WelfareOverview> welfareOverviewProvider;

// After a reward: the balance number, the balance, the rules, then the ad values of
// walletAdValuesRefresh are marked stale, in this order.
void refreshCrystalWallet(ServiceContainer &container);

// What a wallet refresh marks stale after the wallet: the ad reward history and the user's ad reward
// grants in the places the shell keeps for them, in this order. Set by the growth module with the ads;
// unset, a refresh marks only the wallet.
std::function<void(ServiceContainer &)> &walletAdValuesRefresh();

}  // namespace ovra
