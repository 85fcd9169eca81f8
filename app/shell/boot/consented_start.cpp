#include "app/shell/boot/consented_start.h"

#include "app/core/analytics/consented_analytics.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/core_providers.h"
#include "app/shell/entry/error_hooks.h"

#include <QPointer>

namespace ovra {

namespace consented_start_detail {

const AppLogger& serverSyncLog()
{
    static const AppLogger log(QStringLiteral("server.sync"));
    return log;
}

} // namespace consented_start_detail

QCoro::Task<void> syncWithServerAtStart(std::shared_ptr<ConfigService> config,
                                        std::shared_ptr<SessionRefreshService> sessionRefresh,
                                        std::shared_ptr<ServerSyncSteps> steps)
{
    // The services are held here, so a container that goes away meanwhile frees nothing this still uses.
    const Result<RemoteConfig> refreshed = co_await config->refresh();
    const SessionRefreshStatus session = co_await ServerSyncSteps::refreshSessionAtStart(sessionRefresh.get());
    const bool deviceRegistered = co_await steps->syncDevice();
    consented_start_detail::serverSyncLog().info(QStringLiteral("startup sync finished"),
                                                 JsonMap{{"config", refreshed.isSuccess()},
                                                         {"session", sessionRefreshStatusName(session)},
                                                         {"device", deviceRegistered}});
}

void startConsentedServices(ServiceContainer& container)
{
    if (container.read(consentedStartFlag)) return;
    // Set before anything else: the tracker's gate reads it, and a second call stops above.
    container.setState(consentedStartFlag, true);

    QPointer<ServiceContainer> scope(&container);
    AnalyticsTrackHook trackHook = [scope](const QString& name, const EventPropertyMap& properties) {
        if (!scope) return;
        try {
            scope->read(analyticsTrackerProvider)->track(name, properties);
        } catch (...) {
            // An error report must never fail because analytics cannot be built.
        }
    };
    CurrentRouteHook routeHook = [scope]() -> std::optional<QString> {
        if (!scope) return std::nullopt;
        return currentRouteLocation(*scope);
    };
    try {
        startConsentedAnalytics(*container.read(analyticsTrackerProvider), std::move(trackHook), std::move(routeHook));
    } catch (...) {
        reportUncaughtError(std::current_exception(), {}, QStringLiteral("consented start"));
    }

    try {
        auto config = container.read(configServiceProvider);
        // Building the refresh service also fills the API client's refresh hook for every later 401.
        auto sessionRefresh = container.read(sessionRefreshServiceProvider);
        auto steps = container.read(serverSyncStepsProvider);
        spawnGuarded(syncWithServerAtStart(std::move(config), std::move(sessionRefresh), std::move(steps)),
                     QStringLiteral("server sync"));
    } catch (...) {
        reportUncaughtError(std::current_exception(), {}, QStringLiteral("server sync"));
    }
}

} // namespace ovra
