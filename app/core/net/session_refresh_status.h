#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

#include "app/core/result.h"

namespace ovra {

// The outcome of a session refresh; sign-in and sign-out report refreshed and none on the same stream.
enum class SessionRefreshStatus { refreshed, expired, offline, none };
QString sessionRefreshStatusName(SessionRefreshStatus status);
// "SessionRefreshStatus.refreshed"
QString toString(SessionRefreshStatus status);

// A session refresh as the core services run it (the account's auth service supplies it), and the test
// whether a session is stored.
using SessionRefresh = std::function<QCoro::Task<Result<SessionRefreshStatus>>()>;
using SessionProbe = std::function<QCoro::Task<bool>()>;

}  // namespace ovra
