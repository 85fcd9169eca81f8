#pragma once

#include "app/core/container/providers.h"
#include "app/data/data_providers.h"
#include "app/shell/notice/local_file_opener.h"
#include "app/shell/router/app_router.h"

#include <array>
#include <memory>

namespace ovra {

// The providers of the shell: the file opener, the router and the account's state. The providers of the
// services below the shell (environment, storage, database, settings, the container itself) are in
// app/data/data_providers.h, which this header includes.

extern const ValueProvider<std::shared_ptr<LocalFileOpener>> localFileOpenerProvider;

// The one router of the container. Page builders of later parts of the app are added in
// app_page_builders.cpp; routes without one show a placeholder page.
extern const ValueProvider<std::shared_ptr<AppRouter>> appRouterProvider;

// The location the router shows now; none while it is not set up or on any failure. The error
// reports carry it once the consented start has installed the route hook.
std::optional<QString> currentRouteLocation(ServiceContainer &container);

// The state that belongs to the signed-in account, invalidated in this order whenever the account
// changes. Services are never among them: they read the current user at each call.
inline constexpr int kUserScopedProviderCount = 24;
const std::array<const provider_detail::ProviderBase *, kUserScopedProviderCount> &userScopedProviders();
void invalidateUserScopedProviders(ServiceContainer &container);

}  // namespace ovra
