#pragma once

#include "app/core/app_config.h"
#include "app/core/container/providers.h"
#include "app/core/storage_service.h"
#include "app/data/app_database.h"
#include "app/data/settings_repository.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace ovra {

class BinaryMessenger;

// The app's side of the messenger to the host, as the module entry received it; null where the app runs
// without a host (tests, tools), which leaves every host channel unanswered.
extern const ValueProvider<BinaryMessenger *> appMessengerProvider;

// The three values only the start-up can supply; reading one without its override raises its message.
extern const ValueProvider<AppConfig> appEnvironmentProvider;
extern const ValueProvider<std::shared_ptr<StorageService>> storageServiceProvider;
extern const ValueProvider<std::shared_ptr<db::AppDatabase>> appDatabaseProvider;

extern const ValueProvider<std::shared_ptr<SettingsRepository>> settingsRepositoryProvider;

// False until the consented services start; set once for the life of the container.
extern const StateProvider<bool> consentedStartFlag;
// The magnet links found on the clipboard, cleared by the add-resource page once handled.
extern const StateProvider<QStringList> clipboardLinksProvider;

// The app's retry policy and the given overrides: what the start-up builds the container with.
std::unique_ptr<ServiceContainer> createServiceContainer(std::vector<ProviderOverride> overrides,
                                                         TimerSource *timers = nullptr);

}  // namespace ovra
