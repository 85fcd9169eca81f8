#include "app/shell/container/app_providers.h"

#include "app/shell/container/feature_hooks.h"
#include "app/shell/home/home_shell.h"
#include "app/shell/router/app_page_builders.h"

namespace ovra {

const ValueProvider<std::shared_ptr<LocalFileOpener>> localFileOpenerProvider{
    "localFileOpenerProvider", [](ProviderRef &) { return std::make_shared<LocalFileOpener>(); }};

const ValueProvider<std::shared_ptr<AppRouter>> appRouterProvider{
    "appRouterProvider", [](ProviderRef &ref) {
      AppRouter::Options options;
      options.pageBuilders = appPageBuilders(ref.container());
      QPointer<ServiceContainer> scope(&ref.container());
      options.shellBuilder = [scope](ShellNavigation &navigation, QWidget *branchContent) -> QWidget * {
        if (!scope) return nullptr;
        return new HomeShell(*scope, navigation, branchContent);
      };
      options.initialLocation = QStringLiteral("/home");
      return std::make_shared<AppRouter>(std::move(options));
    }};

std::optional<QString> currentRouteLocation(ServiceContainer &container) {
  try {
    const QString location = container.read(appRouterProvider)->currentLocation();
    if (location.isEmpty()) return std::nullopt;
    return location;
  } catch (...) {
    return std::nullopt;
  }
}

const std::array<const provider_detail::ProviderBase *, kUserScopedProviderCount> &userScopedProviders() {
  // The owners put their providers into the hook table's slots at module start; the rest keep their defaults.
  return featureHooks().userScoped;
}

void invalidateUserScopedProviders(ServiceContainer &container) {
  // A new account must never see the previous one's values while its own load.
  for (const auto *provider : userScopedProviders()) container.reset(*provider);
}

}  // namespace ovra
