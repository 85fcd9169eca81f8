/*
 * Carries out login, registration, e-mail codes, password and profile changes and session refresh
 * on top of the account repository and the session store. The work sits in coroutine bodies that
 * throw on failure; the method around a body passes it through guardAuthBody, which turns the
 * exception into a failed Result, then logs that failure and hands it back. Session changes reach
 * listeners through emitSessionStatus, after the store or the service has been brought up to date.
 * Refreshes go through m_refresh, and connectBridge offers that same refresh to the API client.
 */
#include "app/account/domain/auth/auth_service.h"

#include "app/core/net/platform_word.h"
#include "app/core/run_guarded.h"

namespace ovra {

namespace {

// The body is captured by reference and moved out when runGuarded invokes the lambda, so the
// lambda can hand it over only once. The co_await keeps this frame, and with it the body, alive
// until the guarded run has finished.
template <class T>
QCoro::Task<Result<T>> guardAuthBody(QCoro::Task<T> body) {
  Result<T> result = co_await runGuarded([&body] { return std::move(body); });
  co_return result;
}

// A repository failure is raised again, so the service's Failure holds the very same error.
template <class T>
const T &valueOrRaise(const Result<T> &result) {
  // The raise keeps a failed result from reaching value(). The returned reference points into the
  // caller's Result, so callers copy the value before that Result goes out of scope.
  if (result.isFailure()) result.error()->raise();
  return result.value();
}

void raiseOnFailure(const Result<void> &result) {
  if (result.isFailure()) result.error()->raise();
}

}  // namespace

AuthService::AuthService(AccountRepository &repository, SessionStore &session, QString clientVersion, QObject *parent)
    : QObject(parent), m_repository(repository), m_session(session), m_clientVersion(std::move(clientVersion)) {}

// Once closeStatusStream has been called, operations still run and return their results, but
// listeners hear nothing more.
void AuthService::emitSessionStatus(SessionRefreshStatus status) {
  if (!m_closed) emit statusChanged(status);
}

// A failed read of the device id throws from here, which ends a login or registration before any
// request is sent.
QCoro::Task<QString> AuthService::readDeviceId() {
  QCoro::Task<QString> read = m_session.deviceId();
  const Result<QString> deviceId = co_await guardAuthBody(std::move(read));
  co_return QString(valueOrRaise(deviceId));
}

// The order matters: the user id is stored before the hook runs and before refreshed is emitted,
// so a listener that reacts to the signal finds the new user already current. An exception at any
// step skips the rest, so if storing the id fails, signIn returns a failure and neither the hook
// nor the signal fires, although the service has accepted the credentials.
QCoro::Task<AccountSnapshot> AuthService::signInBody(bool registering, QString code, QString email, QString nickname,
                                                     QString password) {
  const QString deviceId = co_await readDeviceId();
  const QString platform = QLatin1String(kPlatformWord);
  // Plain statements: g++ 12 miscompiles co_await inside the branches of ?:.
  QCoro::Task<Result<AccountSnapshot>> request;
  // Login has no use for the code and the nickname; only registration passes them on.
  if (registering)
    request = m_repository.registerAccount(code, email, nickname, password, deviceId, platform, m_clientVersion);
  else
    request = m_repository.login(email, password, deviceId, platform, m_clientVersion);
  const Result<AccountSnapshot> result = co_await std::move(request);
  AccountSnapshot snapshot = valueOrRaise(result);
  std::optional<QString> userId = snapshot.user.id;
  co_await m_session.setCurrentUserId(userId);
  m_log.info(registering ? QStringLiteral("register success") : QStringLiteral("login success"),
             JsonMap{{"userId", snapshot.user.id}});
  if (m_signInHook) m_signInHook();
  emitSessionStatus(SessionRefreshStatus::refreshed);
  co_return snapshot;
}

// The strings are taken by value because a coroutine can outlive the call that started it;
// reference parameters could dangle after the first suspension.
QCoro::Task<Result<AccountSnapshot>> AuthService::signIn(bool registering, QString code, QString email,
                                                         QString nickname, QString password) {
  Result<AccountSnapshot> result = co_await guardAuthBody(signInBody(registering, code, email, nickname, password));
  result.onFailure([this, registering](const AppError &error) {
    m_log.warning(registering ? QStringLiteral("register failed") : QStringLiteral("login failed"), {}, error);
  });
  co_return result;
}

// Not a coroutine itself: it returns signIn's task, whose frame owns copies of the strings.
QCoro::Task<Result<AccountSnapshot>> AuthService::loginWithPassword(QString email, QString password) {
  return signIn(false, QString(), email, QString(), password);
}

QCoro::Task<Result<AccountSnapshot>> AuthService::registerAccount(QString code, QString email, QString nickname,
                                                                  QString password) {
  return signIn(true, code, email, nickname, password);
}

// Emits no status, since asking for a code neither starts nor ends a session.
QCoro::Task<EmailCodeRequest> AuthService::emailCodeBody(QString email, QString purpose) {
  const Result<EmailCodeRequest> result = co_await m_repository.requestEmailCode(email, purpose);
  co_return EmailCodeRequest(valueOrRaise(result));
}

QCoro::Task<Result<EmailCodeRequest>> AuthService::requestEmailCode(QString email, QString purpose) {
  Result<EmailCodeRequest> result = co_await guardAuthBody(emailCodeBody(email, purpose));
  result.onFailure([this](const AppError &error) {
    m_log.info(QStringLiteral("request email code failed"), JsonMap{{"reason", error.wireCode()}});
  });
  co_return result;
}

// The failure is raised before the log line and the signal, so listeners receive none only when
// the repository reports that the password was really reset.
QCoro::Task<void> AuthService::resetPasswordBody(QString code, QString email, QString newPassword) {
  const Result<void> result = co_await m_repository.resetPassword(code, email, newPassword);
  raiseOnFailure(result);
  m_log.info(QStringLiteral("password reset via email code"));
  emitSessionStatus(SessionRefreshStatus::none);
}

QCoro::Task<Result<void>> AuthService::resetPassword(QString code, QString email, QString newPassword) {
  Result<void> result = co_await guardAuthBody(resetPasswordBody(code, email, newPassword));
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("reset password failed"), {}, error); });
  co_return result;
}

// Follows the same order as resetPasswordBody: a refused change throws first and leaves the
// listeners' state alone.
QCoro::Task<void> AuthService::changePasswordBody(QString currentPassword, QString newPassword) {
  const Result<void> result = co_await m_repository.changePassword(currentPassword, newPassword);
  raiseOnFailure(result);
  m_log.info(QStringLiteral("password changed"));
  emitSessionStatus(SessionRefreshStatus::none);
}

QCoro::Task<Result<void>> AuthService::changePassword(QString currentPassword, QString newPassword) {
  Result<void> result = co_await guardAuthBody(changePasswordBody(currentPassword, newPassword));
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("change password failed"), {}, error); });
  co_return result;
}

// Returns the user as the repository reports it and emits no status, so a caller that shows the
// profile has to take the new values from the result.
QCoro::Task<User> AuthService::updateProfileBody(QString avatar, QString nickname) {
  const Result<User> result = co_await m_repository.updateProfile(avatar, nickname);
  co_return User(valueOrRaise(result));
}

QCoro::Task<Result<User>> AuthService::updateProfile(QString avatar, QString nickname) {
  Result<User> result = co_await guardAuthBody(updateProfileBody(avatar, nickname));
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("update profile failed"), {}, error); });
  co_return result;
}

// Passing a lambda instead of a started task leaves it to m_refresh whether a new refresh begins,
// so a caller that joins a running one sends no second request.
QCoro::Task<Result<SessionRefreshStatus>> AuthService::refreshSession() {
  return m_refresh.run([this] { return guardedRefresh(); });
}

QCoro::Task<Result<SessionRefreshStatus>> AuthService::guardedRefresh() {
  Result<SessionRefreshStatus> result = co_await guardAuthBody(runRefresh());
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("refresh session failed"), {}, error); });
  co_return result;
}

// A missing token, a rejected token and an unreachable service are ordinary outcomes here,
// returned as none, expired and offline inside a successful Result. The Result fails only when
// something throws, for example while the store is being read or cleared.
QCoro::Task<SessionRefreshStatus> AuthService::runRefresh() {
  const std::optional<QString> refreshToken = co_await m_session.refreshToken();
  if (!refreshToken || refreshToken->isEmpty()) {
    emitSessionStatus(SessionRefreshStatus::none);
    co_return SessionRefreshStatus::none;
  }
  const Result<AuthTokens> tokens = co_await m_repository.refreshTokens(*refreshToken);
  if (tokens.isSuccess()) {
    m_log.info(QStringLiteral("session token refreshed"));
    emitSessionStatus(SessionRefreshStatus::refreshed);
    co_return SessionRefreshStatus::refreshed;
  }
  const AppErrorPtr &error = tokens.error();
  const JsonMap reason{{"reason", error->wireCode()}};
  if (error->code() == AppErrorCode::unauthorized || error->code() == AppErrorCode::forbidden) {
    // The store is cleared before expired is emitted, so listeners never react while the rejected
    // token is still stored. If clearing throws, expired is not announced and guardedRefresh logs
    // the failure.
    co_await m_session.clear();
    m_log.warning(QStringLiteral("refresh token rejected, local session cleared"), reason);
    emitSessionStatus(SessionRefreshStatus::expired);
    co_return SessionRefreshStatus::expired;
  }
  // Any other error code says nothing definite about the refresh token, so the stored session
  // stays for a later attempt.
  m_log.info(QStringLiteral("session refresh unavailable, keep cached tokens"), reason);
  emitSessionStatus(SessionRefreshStatus::offline);
  co_return SessionRefreshStatus::offline;
}

QCoro::Task<std::optional<bool>> AuthService::answerBridge() {
  const Result<SessionRefreshStatus> result = co_await refreshSession();
  // isSuccess is tested first because a failed Result has no value to read. For example, offline
  // is a successful Result but still answers false.
  co_return result.isSuccess() && result.value() == SessionRefreshStatus::refreshed;
}

// The answer nullopt means the service no longer exists, which differs from false, where a refresh
// ran without renewing the session.
QCoro::Task<std::optional<bool>> AuthService::answerOrNone(QPointer<AuthService> self) {
  if (!self) co_return std::nullopt;
  co_return co_await self->answerBridge();
}

void AuthService::connectBridge(SessionRefreshBridge &bridge) {
  // The bridge can hold the callback longer than this object lives; QPointer turns null when the
  // service is destroyed, whereas a captured this would dangle.
  QPointer<AuthService> self(this);
  // A plain lambda: `self` is copied into answerOrNone's frame, so nothing dangles once it returns.
  bridge.setCallback([self] { return answerOrNone(self); });
}

}  // namespace ovra
