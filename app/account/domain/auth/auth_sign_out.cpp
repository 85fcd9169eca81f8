// The auth service's two ways out of the account.
#include "app/account/domain/auth/auth_service.h"

#include "app/core/run_guarded.h"

namespace ovra {

namespace {

// The lambda moves the task out of this frame, so it can deliver it only once; the co_await keeps
// the frame alive meanwhile.
QCoro::Task<Result<void>> guardSessionEnd(QCoro::Task<void> body) {
  Result<void> result = co_await runGuarded([&body] { return std::move(body); });
  co_return result;
}

}  // namespace

void AuthService::runSessionEndHook() {
  if (m_sessionEndHook) m_sessionEndHook();
}

QCoro::Task<void> AuthService::signOutBody() {
  const Result<void> result = co_await m_repository.logout();
  // The tokens are gone even when purging the rows failed, so the vault is locked either way.
  runSessionEndHook();
  // Raised after the hook has run, so signOut reports the failure while the success log and the
  // none status are skipped.
  if (result.isFailure()) result.error()->raise();
  m_log.info(QStringLiteral("signed out"));
  emitSessionStatus(SessionRefreshStatus::none);
}

QCoro::Task<Result<void>> AuthService::signOut() {
  Result<void> result = co_await guardSessionEnd(signOutBody());
  result.onFailure([this](const AppError &error) { m_log.warning(QStringLiteral("sign out failed"), {}, error); });
  co_return result;
}

// Unlike signOutBody, this raises before the hook: a refused deactivation neither runs the hook
// nor announces none, because the account still exists.
QCoro::Task<void> AuthService::deactivateBody(QString password) {
  const Result<void> result = co_await m_repository.deactivate(std::move(password));
  if (result.isFailure()) result.error()->raise();
  runSessionEndHook();
  m_log.info(QStringLiteral("account deactivated"));
  emitSessionStatus(SessionRefreshStatus::none);
}

// The password is moved along, so this frame keeps no usable copy while the request runs.
QCoro::Task<Result<void>> AuthService::deactivate(QString password) {
  Result<void> result = co_await guardSessionEnd(deactivateBody(std::move(password)));
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("deactivate account failed"), {}, error); });
  co_return result;
}

}  // namespace ovra
