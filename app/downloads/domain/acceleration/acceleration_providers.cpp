/*
 * Builds the acceleration service and the card object from what the container holds. The service
 * also gets the entitlement holder and a reader for the signed-in user, which its card count
 * methods need, and is disposed together with its provider.
 */
#include "app/downloads/domain/acceleration/acceleration_providers.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/core/container/service_container.h"
#include "app/data/core_providers.h"
#include "app/data/data_providers.h"
#include "app/downloads/domain/acceleration/share_acceleration_provider.h"
#include "app/downloads/domain/acceleration/speed_stone_port.h"
#include "app/downloads/domain/downloads_providers.h"

namespace ovra {

const ValueProvider<std::shared_ptr<AccelerationService>> accelerationServiceProvider{
    "accelerationServiceProvider", [](ProviderRef &ref) {
      auto service =
          std::make_shared<AccelerationService>(ref.watch(settingsRepositoryProvider), ref.watch(appClockProvider));
      std::shared_ptr<SessionStore> session = ref.watch(sessionStoreProvider);
      // The reader holds the session store by shared pointer, so the store lives as long as the
      // service can ask it for the user.
      service->setEntitlementHolder(ref.watch(serverEntitlementHolderProvider),
                                    [session] { return session->currentUserId(); });
      // Others may still hold the service by then; dispose ends its settings watch and silences
      // untilChanged for them.
      ref.onDispose([service] { service->dispose(); });
      return service;
    }};

const ValueProvider<std::shared_ptr<AccelerationCards>> accelerationCardsProvider{
    "accelerationCardsProvider", [](ProviderRef &ref) {
      return std::make_shared<AccelerationCards>(ref.watch(apiClientProvider), ref.watch(settingsRepositoryProvider),
                                                 ref.watch(appClockProvider), ref.watch(speedStonePortProvider));
    }};

}  // namespace ovra
