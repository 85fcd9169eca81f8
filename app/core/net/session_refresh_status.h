#pragma once

#include <QCoroTask>
#include <QString>

#include "app/core/result.h"

namespace ovra {

// The outcome of a session refresh; sign-in and sign-out report refreshed and none on the same stream.
enum class SessionRefreshStatus { refreshed, expired, offline, none };
QString sessionRefreshStatusName(SessionRefreshStatus status);
// "SessionRefreshStatus.refreshed"
QString toString(SessionRefreshStatus status);

// What the start-up sync and the keep-alive need of the account's auth service, which lives above the
// core services and is handed down as this interface.
class SessionRefresher
{
public:
  virtual ~SessionRefresher() = default;
  // Single flight: callers during a pending refresh get its result.
  virtual QCoro::Task<Result<SessionRefreshStatus>> refreshSession() = 0;
  virtual QCoro::Task<bool> hasSession() = 0;
};

}  // namespace ovra
