#pragma once

#include "app/account/domain/auth/account_repository.h"
#include "app/core/net/session_refresh_bridge.h"
#include "app/core/net/session_refresh_status.h"
#include "app/core/net/shared_task.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace ovra {

// The account pages' one entry into the account: each user action becomes one repository call with
// what the service needs beyond the page's input (device id, platform word, client version). Every
// operation gives a Result and never throws. Listeners learn of sessions starting and ending through
// statusChanged: refreshed after a login or registration, none after a password reset or change, and
// the outcome of every session refresh.
class AuthService : public QObject {
  Q_OBJECT

 public:
  // Runs after every successful login or registration: an unlocked vault belongs to the previous session.
  using SignInHook = std::function<void()>;

  // The repository and the store must outlive the service.
  AuthService(AccountRepository &repository, SessionStore &session, QString clientVersion, QObject *parent = nullptr);

  void setSignInHook(SignInHook hook) { m_signInHook = std::move(hook); }
  // Runs once a sign-out has ended the local session and once a deactivation succeeded: an unlocked
  // vault belongs to the session that ended.
  void setSessionEndHook(SignInHook hook) { m_sessionEndHook = std::move(hook); }

  // The e-mail is already trimmed; passwords are sent as typed.
  QCoro::Task<Result<AccountSnapshot>> loginWithPassword(QString email, QString password);
  QCoro::Task<Result<AccountSnapshot>> registerAccount(QString code, QString email, QString nickname, QString password);
  // purpose: "register" or "reset".
  QCoro::Task<Result<EmailCodeRequest>> requestEmailCode(QString email, QString purpose);
  QCoro::Task<Result<void>> resetPassword(QString code, QString email, QString newPassword);
  QCoro::Task<Result<void>> changePassword(QString currentPassword, QString newPassword);
  QCoro::Task<Result<User>> updateProfile(QString avatar, QString nickname);
  // Leaves the account on this device; succeeds even when the service cannot be reached. Announces none.
  QCoro::Task<Result<void>> signOut();
  // Deletes the account on the service with the login password (passed as typed), then ends the local
  // session. Announces none on success.
  QCoro::Task<Result<void>> deactivate(QString password);

  // Keeps the login session alive with the refresh token; one refresh at a time, later callers join it.
  // A rejected refresh token (unauthorized or forbidden) ends the local session; a network problem keeps it.
  QCoro::Task<Result<SessionRefreshStatus>> refreshSession();
  QCoro::Task<bool> hasSession() { return m_session.hasSession(); }

  void emitSessionStatus(SessionRefreshStatus status);
  void closeStatusStream() { m_closed = true; }

  // The API client's answer to a 401: true exactly when a refresh succeeded with refreshed.
  void connectBridge(SessionRefreshBridge &bridge);

  AccountRepository &repository() const { return m_repository; }

 Q_SIGNALS:
  void statusChanged(ovra::SessionRefreshStatus status);

 private:
  QCoro::Task<AccountSnapshot> signInBody(bool registering, QString code, QString email, QString nickname,
                                          QString password);
  QCoro::Task<Result<AccountSnapshot>> signIn(bool registering, QString code, QString email, QString nickname,
                                              QString password);
  QCoro::Task<QString> readDeviceId();
  QCoro::Task<EmailCodeRequest> emailCodeBody(QString email, QString purpose);
  QCoro::Task<void> resetPasswordBody(QString code, QString email, QString newPassword);
  QCoro::Task<void> changePasswordBody(QString currentPassword, QString newPassword);
  QCoro::Task<User> updateProfileBody(QString avatar, QString nickname);
  QCoro::Task<void> signOutBody();
  QCoro::Task<void> deactivateBody(QString password);
  void runSessionEndHook();
  QCoro::Task<Result<SessionRefreshStatus>> guardedRefresh();
  QCoro::Task<SessionRefreshStatus> runRefresh();
  QCoro::Task<std::optional<bool>> answerBridge();
  static QCoro::Task<std::optional<bool>> answerOrNone(QPointer<AuthService> self);

  AccountRepository &m_repository;
  SessionStore &m_session;
  QString m_clientVersion;
  SignInHook m_signInHook;
  SignInHook m_sessionEndHook;
  SharedTask<Result<SessionRefreshStatus>> m_refresh;
  bool m_closed = false;
  AppLogger m_log{QStringLiteral("auth.service")};
};

}  // namespace ovra
