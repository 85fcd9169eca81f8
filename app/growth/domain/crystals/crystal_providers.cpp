/*
 * Defines the providers for the crystal API, rules, balances and welfare overview. The future
 * providers read the shared API or client from the container and await a load;
 * refreshCrystalWallet later invalidates the three wallet values, then runs an optional hook kept
 * in a function-local static. The welfare overview is not invalidated by that function itself.
 */
#include "app/growth/domain/crystals/crystal_providers.h"

#include "app/data/core_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<SpeedStoneApi>> speedStoneApiProvider{
    "speedStoneApiProvider", [](ProviderRef &ref) {
      auto client = ref.watch(apiClientProvider);
      // SpeedStoneApi keeps a bare reference to the client, so the deleter captures the shared
      // pointer: the client lives at least as long as the last holder of the API.
      return std::shared_ptr<SpeedStoneApi>(new SpeedStoneApi(*client), [client](SpeedStoneApi *api) { delete api; });
    }};

namespace {

// Each build holds the API across the wait, so a container that goes meanwhile frees nothing used.
QCoro::Task<SpeedStoneRules> buildRules(ProviderRef ref) {
  const std::shared_ptr<SpeedStoneApi> api = ref.read(speedStoneApiProvider);
  co_return co_await api->rules();
}

QCoro::Task<SpeedStoneBalance> buildBalance(ProviderRef ref) {
  const std::shared_ptr<SpeedStoneApi> api = ref.read(speedStoneApiProvider);
  co_return co_await api->balance();
}

// Sends its own balance request instead of reading crystalBalanceProvider, so the two values load
// separately and both need invalidating after a change.
QCoro::Task<int> buildBalanceNumber(ProviderRef ref) {
  const std::shared_ptr<SpeedStoneApi> api = ref.read(speedStoneApiProvider);
  const SpeedStoneBalance balance = co_await api->balance();
  co_return balance.balance;
}

QCoro::Task<WelfareOverview> buildOverview(ProviderRef ref) {
  const std::shared_ptr<ApiClient> client = ref.read(apiClientProvider);
  ServiceContainer &container = ref.container();
  co_return co_await loadWelfareOverview(container, client);
}

}  // namespace

const FutureProvider<SpeedStoneRules> crystalRulesProvider{"crystalRulesProvider", buildRules};
const FutureProvider<SpeedStoneBalance> crystalBalanceProvider{"crystalBalanceProvider", buildBalance};
const FutureProvider<int> crystalBalanceNumberProvider{"crystalBalanceNumberProvider", buildBalanceNumber};
const FutureProvider<WelfareOverview> welfareOverviewProvider{"welfareOverviewProvider", buildOverview};

void refreshCrystalWallet(ServiceContainer &container) {
  container.invalidate(crystalBalanceNumberProvider);
  container.invalidate(crystalBalanceProvider);
  container.invalidate(crystalRulesProvider);
  // An unset hook is skipped; calling an empty std::function would throw.
  if (const std::function<void(ServiceContainer &)> &adValues = walletAdValuesRefresh()) adValues(container);
}

std::function<void(ServiceContainer &)> &walletAdValuesRefresh() {
  // Built on the first call, so the hook can be set whatever the order of static initialisation;
  // the one hook is shared between containers.
  static std::function<void(ServiceContainer &)> refresh;
  return refresh;
}

}  // namespace ovra
