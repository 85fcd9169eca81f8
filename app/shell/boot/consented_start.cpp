/*
 * Runs the start-up sync with the server as one coroutine: three awaited steps, each finished
 * before the next begins, whose outcomes end up together in one log entry.
 */
#include "app/shell/boot/consented_start.h"

#include "app/core/app_logger.h"
#include "app/core/config/config_service.h"
#include "app/core/net/server_sync_steps.h"

namespace ovra {

namespace consented_start_detail {

const AppLogger &serverSyncLog() {
  static const AppLogger log(QStringLiteral("server.sync"));
  return log;
}

}  // namespace consented_start_detail

QCoro::Task<void> syncWithServerAtStart(std::shared_ptr<ConfigService> config, SessionRefresh sessionRefresh,
                                        std::shared_ptr<ServerSyncSteps> steps) {
  // The services are held here, so a container that goes away meanwhile frees nothing this still uses.
  const Result<RemoteConfig> refreshed = co_await config->refresh();
  // A failed configuration refresh is a value in the Result, so control reaches this step either
  // way.
  const SessionRefreshStatus session = co_await ServerSyncSteps::refreshSessionAtStart(std::move(sessionRefresh));
  // Comes after the session step has settled, so the device is synced with whatever login state
  // that left.
  const bool deviceRegistered = co_await steps->syncDevice();
  consented_start_detail::serverSyncLog().info(QStringLiteral("startup sync finished"),
                                               JsonMap{{"config", refreshed.isSuccess()},
                                                       {"session", sessionRefreshStatusName(session)},
                                                       {"device", deviceRegistered}});
}

}  // namespace ovra
