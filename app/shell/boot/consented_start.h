#pragma once

#include "app/core/container/service_container.h"
#include "app/core/net/session_refresh_status.h"

#include <QCoroTask>

#include <memory>

namespace ovra {

class ConfigService;
class ServerSyncSteps;

// The server sync steps that exist today, in order: the remote configuration, the login session, then
// (with a session) the device registration and heartbeat. No step's failure stops the next.
QCoro::Task<void> syncWithServerAtStart(std::shared_ptr<ConfigService> config, SessionRefresh sessionRefresh,
                                        std::shared_ptr<ServerSyncSteps> steps);

}  // namespace ovra
