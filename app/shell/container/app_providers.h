#pragma once

#include "app/core/app_config.h"
#include "app/core/storage_service.h"
#include "app/data/app_database.h"
#include "app/core/container/providers.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/router/app_router.h"
#include "app/data/settings_repository.h"

#include <QStringList>

#include <array>
#include <memory>

namespace ovra {

class BinaryMessenger;

// The app's side of the messenger to the host, as the module entry received it; null where the app runs
// without a host (tests, tools), which leaves every host channel unanswered.
extern const ValueProvider<BinaryMessenger*> appMessengerProvider;

// The three values only the start-up can supply; reading one without its override raises its message.
extern const ValueProvider<AppConfig> appEnvironmentProvider;
extern const ValueProvider<std::shared_ptr<StorageService>> storageServiceProvider;
extern const ValueProvider<std::shared_ptr<db::AppDatabase>> appDatabaseProvider;

extern const ValueProvider<std::shared_ptr<SettingsRepository>> settingsRepositoryProvider;
extern const ValueProvider<std::shared_ptr<LocalFileOpener>> localFileOpenerProvider;

// False until the consented services start; set once for the life of the container.
extern const StateProvider<bool> consentedStartFlag;
// The magnet links found on the clipboard, cleared by the add-resource page once handled.
extern const StateProvider<QStringList> clipboardLinksProvider;

// The one router of the container. Page builders of later parts of the app are added in
// app_page_builders.cpp; routes without one show a placeholder page.
extern const ValueProvider<std::shared_ptr<AppRouter>> appRouterProvider;

// The location the router shows now; none while it is not set up or on any failure. The error
// reports carry it once the consented start has installed the route hook.
std::optional<QString> currentRouteLocation(ServiceContainer& container);

// The state that belongs to the signed-in account, invalidated in this order whenever the account
// changes. Services are never among them: they read the current user at each call.
inline constexpr int kUserScopedProviderCount = 24;
const std::array<const provider_detail::ProviderBase*, kUserScopedProviderCount>& userScopedProviders();
void invalidateUserScopedProviders(ServiceContainer& container);

// The app's retry policy and the given overrides: what the start-up builds the container with.
std::unique_ptr<ServiceContainer> createServiceContainer(std::vector<ProviderOverride> overrides,
                                                         TimerSource* timers = nullptr);

} // namespace ovra
