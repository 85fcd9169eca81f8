#include "app/downloads/domain/acceleration/acceleration_providers.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/domain/acceleration/share_acceleration_provider.h"
#include "app/downloads/domain/acceleration/speed_stone_port.h"
#include "app/shell/container/app_providers.h"
#include "app/data/core_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/core/container/service_container.h"

namespace ovra {

const ValueProvider<std::shared_ptr<AccelerationService>> accelerationServiceProvider{
    "accelerationServiceProvider", [](ProviderRef& ref) {
      auto service = std::make_shared<AccelerationService>(ref.watch(settingsRepositoryProvider),
                                                           ref.watch(appClockProvider));
      std::shared_ptr<SessionStore> session = ref.watch(sessionStoreProvider);
      service->setEntitlementHolder(ref.watch(serverEntitlementHolderProvider),
                                    [session] { return session->currentUserId(); });
      ref.onDispose([service] { service->dispose(); });
      return service;
    }};

const ValueProvider<std::shared_ptr<AccelerationCards>> accelerationCardsProvider{
    "accelerationCardsProvider", [](ProviderRef& ref) {
      return std::make_shared<AccelerationCards>(ref.watch(apiClientProvider), ref.watch(settingsRepositoryProvider),
                                                 ref.watch(appClockProvider), ref.watch(speedStonePortProvider));
    }};

namespace acceleration_hooks_detail {

QCoro::Task<void> restore(ServiceContainer& container) {
  std::shared_ptr<AccelerationService> service = container.read(accelerationServiceProvider);
  co_await service->restoreState();
}

}  // namespace acceleration_hooks_detail

void registerAccelerationHooks(FeatureHooks& hooks) {
  hooks.restoreAccelerationState = &acceleration_hooks_detail::restore;
  // The scheduler is built when the shell first keeps its services; from then on it reads the end time
  // and runs a pass with a boost on every change of it. Share acceleration runs alongside.
  auto keep = hooks.keepShellServicesAlive;
  hooks.keepShellServicesAlive = [keep](ServiceContainer& container) {
    WatchHandle kept = keep ? keep(container) : WatchHandle();
    std::shared_ptr<DownloadScheduler> scheduler = container.read(downloadSchedulerProvider);
    std::shared_ptr<AccelerationService> acceleration = container.read(accelerationServiceProvider);
    std::weak_ptr<AccelerationService> weak = acceleration;
    scheduler->setAccelerationActive([weak](Instant now) {
      const auto live = weak.lock();
      return live && live->isActiveAt(now);
    });
    std::weak_ptr<DownloadScheduler> weakScheduler = scheduler;
    auto connection = QObject::connect(acceleration.get(), &AccelerationService::untilChanged, scheduler.get(),
                                       [weakScheduler] {
                                         if (const auto live = weakScheduler.lock()) live->onAccelerationChanged();
                                       });
    if (acceleration->isActiveAt(container.read(appClockProvider)->now())) scheduler->onAccelerationChanged();
    // Completed downloads are offered back to the swarm while the shell is shown.
    std::shared_ptr<ShareAcceleration> share = container.read(shareAccelerationProvider);
    auto held = std::make_shared<WatchHandle>(std::move(kept));
    return WatchHandle([held, connection, acceleration, share]() mutable {
      QObject::disconnect(connection);
      held.reset();
    });
  };
}

}  // namespace ovra
