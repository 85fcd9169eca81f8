#pragma once

#include <QObject>
#include <QPointer>

#include "app/core/net/auth_api.h"
#include "app/core/net/auth_tokens.h"
#include "app/core/net/session_refresh_bridge.h"
#include "app/core/net/session_refresh_status.h"
#include "app/core/net/session_store.h"
#include "app/core/net/shared_task.h"
#include "app/core/result.h"

namespace ovra {

// Keeps the login session alive with the refresh token: one POST "/auth/refresh" at a time, shared by
// the start-up sync, the keep-alive timer, bursts of 401s and any other trigger. A rejected refresh token
// (unauthorized or forbidden) ends the local session; a network problem keeps it.
//
// This is the refresh half of the account service; the account subsystem's auth service owns one and
// forwards to it, and announces its own sign-in and sign-out outcomes through emitStatus.
class SessionRefreshService : public QObject
{
  Q_OBJECT

public:
  SessionRefreshService(AuthApi api, SessionStore &session, QObject *parent = nullptr);

  // Single flight: callers during a pending refresh get its result.
  QCoro::Task<Result<SessionRefreshStatus>> refreshSession();
  // POST "/auth/refresh", then stores the new tokens (an absent refresh token keeps the old one).
  QCoro::Task<Result<AuthTokens>> refreshTokens(QString refreshToken);
  QCoro::Task<bool> hasSession() { return m_session.hasSession(); }

  void emitStatus(SessionRefreshStatus status);
  void closeStatusStream() { m_closed = true; }

  // The bridge's answer: true exactly when the refresh succeeded with refreshed.
  void connectBridge(SessionRefreshBridge &bridge);

Q_SIGNALS:
  void statusChanged(ovra::SessionRefreshStatus status);

private:
  QCoro::Task<Result<SessionRefreshStatus>> guardedRefresh();
  QCoro::Task<SessionRefreshStatus> runRefresh();
  QCoro::Task<AuthTokens> requestAndStoreTokens(QString refreshToken);
  QCoro::Task<std::optional<bool>> answerBridge();
  static QCoro::Task<std::optional<bool>> answerOrNone(QPointer<SessionRefreshService> self);

  AuthApi m_api;
  SessionStore &m_session;
  SharedTask<Result<SessionRefreshStatus>> m_refresh;
  bool m_closed = false;
  AppLogger m_authLog{QStringLiteral("auth.service")};
  AppLogger m_accountLog{QStringLiteral("account.repository")};
};

}  // namespace ovra
