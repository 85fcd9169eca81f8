#include "app/shell/router/app_page_builders.h"

#include "app/shell/container/feature_hooks.h"
#include "app/shell/container/service_container.h"

#include <QPointer>

namespace ovra {

std::function<PageBuilder(RouteId)> appPageBuilders(ServiceContainer& container)
{
    QPointer<ServiceContainer> scope(&container);
    return [scope](RouteId route) -> PageBuilder {
        // Read at each build, so a page builder a feature adds later is used from its next page on.
        const auto& builder = featureHooks().pages[static_cast<std::size_t>(route)];
        if (!builder || !scope) return {};
        return [scope, builder](const RouteMatch& match, AppRouter& router) -> QWidget* {
            if (!scope) return nullptr;
            return builder(match, router, *scope);
        };
    };
}

} // namespace ovra
