/*
 * Defines the providers that the app's data layer is read through, and builds the container that
 * resolves them. The configuration, storage and database have no default and must come in as
 * overrides; the settings repository is derived from the database, and the rest start from plain
 * defaults.
 */
#include "app/data/data_providers.h"

#include "app/core/container/provider_retry_policy.h"

namespace ovra {

const ValueProvider<AppConfig> appEnvironmentProvider =
    ValueProvider<AppConfig>::mustOverride("appEnvironmentProvider", "appEnvironmentProvider 必须在启动时覆盖");
const ValueProvider<BinaryMessenger *> appMessengerProvider{"appMessengerProvider",
                                                            [](ProviderRef &) -> BinaryMessenger * { return nullptr; }};

const ValueProvider<std::shared_ptr<StorageService>> storageServiceProvider =
    ValueProvider<std::shared_ptr<StorageService>>::mustOverride("storageServiceProvider",
                                                                 "storageServiceProvider 必须在启动时覆盖");
const ValueProvider<std::shared_ptr<db::AppDatabase>> appDatabaseProvider =
    ValueProvider<std::shared_ptr<db::AppDatabase>>::mustOverride("appDatabaseProvider",
                                                                  "appDatabaseProvider 必须在启动时覆盖");

const ValueProvider<std::shared_ptr<SettingsRepository>> settingsRepositoryProvider{
    "settingsRepositoryProvider", [](ProviderRef &ref) {
      const auto database = ref.watch(appDatabaseProvider);
      // The repository refers to the DAO inside the database; holding the database keeps both alive.
      auto *repository = new SettingsRepository(database->localSettingsDao());
      // The deleter holds its own reference to the database and gives it up only after `delete r`
      // has run, so the DAO is still there while the repository is destroyed.
      return std::shared_ptr<SettingsRepository>(repository, [database](SettingsRepository *r) { delete r; });
    }};

const StateProvider<bool> consentedStartFlag{"consentedStartFlag", [](ProviderRef &) { return false; }};
const StateProvider<QStringList> clipboardLinksProvider{"clipboardLinksProvider",
                                                        [](ProviderRef &) { return QStringList{}; }};

// The overrides have to include the three mustOverride values, or the first read of one raises its
// message. They are fixed in the options before the container exists, so no provider can be read
// without them.
std::unique_ptr<ServiceContainer> createServiceContainer(std::vector<ProviderOverride> overrides, TimerSource *timers) {
  ServiceContainer::Options options;
  options.overrides = std::move(overrides);
  options.retryPolicy = providerRetryPolicy;
  options.timers = timers;
  return std::make_unique<ServiceContainer>(std::move(options));
}

}  // namespace ovra
