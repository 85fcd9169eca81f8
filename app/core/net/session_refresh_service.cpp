/*
 * Renews the session tokens and reports the outcome twice: as the returned status and through
 * statusChanged. A call goes through the shared task and a guard to runRefresh, which reads the
 * stored refresh token, requests new tokens, saves them and picks the status. The API client's
 * bridge enters by the same path, so its refreshes join one that is already pending.
 */
#include "app/core/net/session_refresh_service.h"

#include <QPointer>

#include "app/core/run_guarded.h"

namespace ovra {

SessionRefreshService::SessionRefreshService(AuthApi api, SessionStore &session, QObject *parent)
    : QObject(parent), m_api(api), m_session(session)
{
}

void SessionRefreshService::emitStatus(SessionRefreshStatus status)
{
  // Closing silences only the signal; refreshes still run and return their status.
  if (!m_closed)
    emit statusChanged(status);
}

QCoro::Task<Result<SessionRefreshStatus>> SessionRefreshService::refreshSession()
{
  // The lambda runs only when no refresh is pending: five callers arriving during one run cause a
  // single guardedRefresh() and all receive its result.
  return m_refresh.run([this] { return guardedRefresh(); });
}

QCoro::Task<Result<SessionRefreshStatus>> SessionRefreshService::guardedRefresh()
{
  // Failed token requests already come back from refreshTokens as a Result and become expired or
  // offline, so this guard is for whatever else runRefresh throws.
  Result<SessionRefreshStatus> result = co_await runGuarded([this] { return runRefresh(); });
  result.onFailure([this](const AppError &error) {
    m_authLog.warning(QStringLiteral("refresh session failed"), {}, error);
  });
  co_return result;
}

QCoro::Task<SessionRefreshStatus> SessionRefreshService::runRefresh()
{
  const std::optional<QString> refreshToken = co_await m_session.refreshToken();
  if (!refreshToken || refreshToken->isEmpty()) {
    emitStatus(SessionRefreshStatus::none);
    co_return SessionRefreshStatus::none;
  }
  const Result<AuthTokens> tokens = co_await refreshTokens(*refreshToken);
  if (tokens.isSuccess()) {
    m_authLog.info(QStringLiteral("session token refreshed"));
    emitStatus(SessionRefreshStatus::refreshed);
    co_return SessionRefreshStatus::refreshed;
  }
  const AppErrorPtr &error = tokens.error();
  const JsonMap reason{{"reason", error->wireCode()}};
  if (error->code() == AppErrorCode::unauthorized || error->code() == AppErrorCode::forbidden) {
    // Awaited before the signal, so a listener reacting to expired does not race with the removal
    // of the tokens.
    co_await m_session.clear();
    m_authLog.warning(QStringLiteral("refresh token rejected, local session cleared"), reason);
    emitStatus(SessionRefreshStatus::expired);
    co_return SessionRefreshStatus::expired;
  }
  // Any error code other than the two above lands here, and the stored tokens stay for a later
  // attempt.
  m_authLog.info(QStringLiteral("session refresh unavailable, keep cached tokens"), reason);
  emitStatus(SessionRefreshStatus::offline);
  co_return SessionRefreshStatus::offline;
}

QCoro::Task<AuthTokens> SessionRefreshService::requestAndStoreTokens(QString refreshToken)
{
  const nlohmann::json answer = co_await m_api.refresh(refreshToken);
  AuthTokens tokens = AuthTokens::fromJson(answer);
  // An answer without an access token still counts as refreshed; nothing is stored then.
  if (!tokens.accessToken.isEmpty()) {
    // Named arguments: g++ 12 mishandles temporaries of ?: inside a co_await expression.
    std::optional<QString> refresh;
    // Left unset, it makes saveTokens skip the refresh key: with R1 stored, an answer holding only
    // access token A2 leaves A2 and R1.
    if (!tokens.refreshToken.isEmpty())
      refresh = tokens.refreshToken;
    co_await m_session.saveTokens(tokens.accessToken, refresh);
  }
  co_return tokens;
}

QCoro::Task<Result<AuthTokens>> SessionRefreshService::refreshTokens(QString refreshToken)
{
  // The task is made here and only handed to the guard: g++ 12 corrupts values captured by a lambda
  // and passed on into a coroutine's parameters.
  QCoro::Task<AuthTokens> request = requestAndStoreTokens(refreshToken);
  Result<AuthTokens> result = co_await runGuarded([&request] { return std::move(request); });
  result.onFailure([this](const AppError &error) {
    m_accountLog.info(QStringLiteral("refresh tokens failed"), JsonMap{{"reason", error.wireCode()}});
  });
  co_return result;
}

QCoro::Task<std::optional<bool>> SessionRefreshService::answerBridge()
{
  // A failed Result, expired, offline and none all become false; the empty answer comes only from
  // answerOrNone.
  const Result<SessionRefreshStatus> result = co_await refreshSession();
  co_return result.isSuccess() && result.value() == SessionRefreshStatus::refreshed;
}

// Static, with the pointer as a parameter, so it can start after the service is gone; it then
// gives no answer, which the bridge turns into false.
QCoro::Task<std::optional<bool>> SessionRefreshService::answerOrNone(QPointer<SessionRefreshService> self)
{
  if (!self)
    co_return std::nullopt;
  co_return co_await self->answerBridge();
}

void SessionRefreshService::connectBridge(SessionRefreshBridge &bridge)
{
  // The bridge keeps the callback and may outlive this object; QPointer becomes null when the
  // QObject is destroyed, where a captured `this` would dangle.
  QPointer<SessionRefreshService> self(this);
  // A plain lambda: `self` is copied into answerOrNone's frame, so nothing dangles once it returns.
  bridge.setCallback([self] { return answerOrNone(self); });
}

}  // namespace ovra
