#include "app/shell/router/app_page_builders.h"

namespace ovra {

std::function<PageBuilder(RouteId)> appPageBuilders(ServiceContainer& container)
{
    Q_UNUSED(container);
    return [](RouteId) -> PageBuilder { return {}; };
}

} // namespace ovra
