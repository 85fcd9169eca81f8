#pragma once

#include "app/shell/router/app_router.h"

namespace ovra {

class ServiceContainer;

// The page builder of each route. Pages of parts of the app that are not there yet have none and show
// the router's placeholder page; each part adds its pages here as it lands.
std::function<PageBuilder(RouteId)> appPageBuilders(ServiceContainer &container);

}  // namespace ovra
