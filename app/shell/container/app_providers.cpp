#include "app/shell/container/app_providers.h"

#include "app/core/container/provider_retry_policy.h"
#include "app/shell/home/home_shell.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/router/app_page_builders.h"

namespace ovra {

const ValueProvider<AppConfig> appEnvironmentProvider =
    ValueProvider<AppConfig>::mustOverride("appEnvironmentProvider", "appEnvironmentProvider 必须在启动时覆盖");
const ValueProvider<BinaryMessenger*> appMessengerProvider{"appMessengerProvider",
                                                            [](ProviderRef&) -> BinaryMessenger* { return nullptr; }};

const ValueProvider<std::shared_ptr<StorageService>> storageServiceProvider =
    ValueProvider<std::shared_ptr<StorageService>>::mustOverride("storageServiceProvider",
                                                                 "storageServiceProvider 必须在启动时覆盖");
const ValueProvider<std::shared_ptr<db::AppDatabase>> appDatabaseProvider =
    ValueProvider<std::shared_ptr<db::AppDatabase>>::mustOverride("appDatabaseProvider",
                                                                  "appDatabaseProvider 必须在启动时覆盖");

const ValueProvider<std::shared_ptr<SettingsRepository>> settingsRepositoryProvider{
    "settingsRepositoryProvider", [](ProviderRef& ref) {
        const auto database = ref.watch(appDatabaseProvider);
        // The repository refers to the DAO inside the database; holding the database keeps both alive.
        auto* repository = new SettingsRepository(database->localSettingsDao());
        return std::shared_ptr<SettingsRepository>(repository, [database](SettingsRepository* r) { delete r; });
    }};

const ValueProvider<std::shared_ptr<LocalFileOpener>> localFileOpenerProvider{
    "localFileOpenerProvider", [](ProviderRef&) { return std::make_shared<LocalFileOpener>(); }};

const StateProvider<bool> consentedStartFlag{"consentedStartFlag", [](ProviderRef&) { return false; }};
const StateProvider<QStringList> clipboardLinksProvider{"clipboardLinksProvider", [](ProviderRef&) { return QStringList{}; }};

const ValueProvider<std::shared_ptr<AppRouter>> appRouterProvider{"appRouterProvider", [](ProviderRef& ref) {
    AppRouter::Options options;
    options.pageBuilders = appPageBuilders(ref.container());
    QPointer<ServiceContainer> scope(&ref.container());
    options.shellBuilder = [scope](ShellNavigation& navigation, QWidget* branchContent) -> QWidget* {
        if (!scope) return nullptr;
        return new HomeShell(*scope, navigation, branchContent);
    };
    options.initialLocation = QStringLiteral("/home");
    return std::make_shared<AppRouter>(std::move(options));
}};

std::optional<QString> currentRouteLocation(ServiceContainer& container)
{
    try {
        const QString location = container.read(appRouterProvider)->currentLocation();
        if (location.isEmpty()) return std::nullopt;
        return location;
    } catch (...) {
        return std::nullopt;
    }
}

const std::array<const provider_detail::ProviderBase*, kUserScopedProviderCount>& userScopedProviders()
{
    // The owners put their providers into the hook table's slots at module start; the rest keep their defaults.
    return featureHooks().userScoped;
}

void invalidateUserScopedProviders(ServiceContainer& container)
{
    // A new account must never see the previous one's values while its own load.
    for (const auto* provider : userScopedProviders()) container.reset(*provider);
}

std::unique_ptr<ServiceContainer> createServiceContainer(std::vector<ProviderOverride> overrides, TimerSource* timers)
{
    ServiceContainer::Options options;
    options.overrides = std::move(overrides);
    options.retryPolicy = providerRetryPolicy;
    options.timers = timers;
    return std::make_unique<ServiceContainer>(std::move(options));
}

} // namespace ovra
