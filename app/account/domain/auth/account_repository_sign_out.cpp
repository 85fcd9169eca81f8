// Leaving the account: sign-out and deactivation on the service, then the local end of the session.
#include "app/account/domain/auth/account_repository.h"

#include "app/core/run_guarded.h"

namespace ovra {

namespace {

// Turns whatever the step raises into a Failure, so logoutBody can look at a refused request and
// carry on instead of being thrown out.
template <class T>
QCoro::Task<Result<T>> guardSignOutStep(QCoro::Task<T> body) {
  Result<T> result = co_await runGuarded([&body] { return std::move(body); });
  co_return result;
}

}  // namespace

QCoro::Task<void> AccountRepository::logoutBody() {
  // Both are read before anything is sent or deleted.
  const std::optional<QString> userId = co_await m_session.currentUserId();
  const std::optional<QString> refreshToken = co_await m_session.refreshToken();
  QCoro::Task<nlohmann::json> request = m_api.logout(refreshToken.value_or(QString()));
  const Result<nlohmann::json> sent = co_await guardSignOutStep(std::move(request));
  if (sent.isFailure())
    m_log.info(QStringLiteral("server logout unavailable, clear local session only"),
               JsonMap{{"reason", sent.error()->wireCode()}});
  // Reached whether or not the service accepted the request. Passing the id read above spares a
  // second lookup; if none was found, endLocalSession looks once more.
  co_await endLocalSession(userId);
}

QCoro::Task<Result<void>> AccountRepository::logout() {
  // Since logoutBody absorbs a failed request, a Failure here comes from the session store or the
  // purge.
  Result<void> result = co_await guardSignOutStep(logoutBody());
  result.onFailure([this](const AppError &error) { m_log.warning(QStringLiteral("sign out failed"), {}, error); });
  co_return result;
}

QCoro::Task<void> AccountRepository::deactivateBody(QString password) {
  // No inner guard, unlike logoutBody: a refusal must leave as an exception, so that
  // endLocalSession does not run for an account that still exists.
  co_await m_api.deactivate(password);
  co_await endLocalSession();
}

QCoro::Task<Result<void>> AccountRepository::deactivate(QString password) {
  Result<void> result = co_await guardSignOutStep(deactivateBody(std::move(password)));
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("deactivate account failed"), {}, error); });
  co_return result;
}

}  // namespace ovra
