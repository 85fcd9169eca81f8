#pragma once

#include "app/core/app_config.h"
#include "app/core/clock.h"
#include "app/core/container/service_container.h"
#include "app/core/storage_service.h"
#include "app/data/app_database.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

// The start-up steps that belong to services of other parts of the app. Each must handle its own
// failures (log and go on). Until a part lands, its step does the least that start-up needs of it.
struct BootstrapSteps {
  std::function<QCoro::Task<void>(ServiceContainer &)> loadCachedConfig;
  std::function<QCoro::Task<void>(ServiceContainer &)> restoreSettings;
  std::function<QCoro::Task<void>(ServiceContainer &)> loadMembershipHint;
  std::function<QCoro::Task<void>(ServiceContainer &)> loadRewardLedger;
  std::function<QCoro::Task<void>(ServiceContainer &)> restoreAccelerationState;
  // Started without waiting.
  std::function<void(ServiceContainer &)> warmUpVault;
  // Whether the consented services may start now.
  std::function<QCoro::Task<bool>(ServiceContainer &)> ensureConsent;
  std::function<void(ServiceContainer &)> startConsentedServices;

  // The steps as the app has them today.
  static BootstrapSteps standard();
};

// What the start-up runs against: the real folders, database and timers in the app; temporary ones in
// tests.
struct BootstrapEnvironment {
  StorageService::RootProvider storageRoot;                                            // empty: the platform folder
  std::function<QCoro::Task<std::shared_ptr<db::AppDatabase>>(QString)> openDatabase;  // empty: AppDatabase::open
  TimerSource *timers = nullptr;                                                       // empty: the event loop's
  // Further overrides a test supplies (a fake clock, an in-memory secret store); none in the app.
  std::vector<ProviderOverride> overrides;
  BootstrapSteps steps = BootstrapSteps::standard();
};

// The ordered start-up behind the boot screen: storage, the daily log file, the database, the service
// container and the cached state the first screens need, then the consent check. Raises the first
// failure of storage, database or container; the other steps never fail it.
class Bootstrap {
 public:
  static QCoro::Task<std::shared_ptr<ServiceContainer>> run(AppConfig config, BootstrapEnvironment environment);
};

// The five icons the first screens show, decoded ahead within 400 ms.
void precacheStartupIcons();

}  // namespace ovra
