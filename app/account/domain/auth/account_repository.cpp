/*
 * Turns service answers into the local session and keeps the user, membership and capacity tables
 * in step with it. Each guarded operation comes as a pair: a private body coroutine that raises,
 * and a public method that runs it under a guard and returns a Result. Login and registration both
 * end in completeSignIn, which stores tokens, user id and snapshot in that order; password changes
 * end in endLocalSession, which clears the session and purges the user's rows. The session store's
 * current user id decides whose row currentUser reads.
 */
#include "app/account/domain/auth/account_repository.h"

#include "app/core/run_guarded.h"
#include "app/data/daos/membership_dao.h"
#include "app/data/daos/users_dao.h"

namespace ovra {

namespace {

// Awaits a body already made, under the guard. The body is made by the caller and only handed over:
// g++ 12 corrupts values captured by a lambda and passed on into a coroutine's parameters.
template <class T>
QCoro::Task<Result<T>> guardBody(QCoro::Task<T> body) {
  // QCoro starts a task when it is created, so the body may already be running here; an exception
  // it raised is kept in the task and comes out at the await inside runGuarded, which makes it a
  // Failure.
  Result<T> result = co_await runGuarded([&body] { return std::move(body); });
  co_return result;
}

// Refuses as a serverError that names the absent field, for example missing = accessToken; inside
// login or registerAccount the guard turns it into a Failure.
[[noreturn]] void refuseSignIn(const QString &message, const char *missing) {
  throw ApiError(AppErrorCode::serverError, message, std::nullopt, std::nullopt, JsonMap{{"missing", missing}});
}

}  // namespace

AccountRepository::AccountRepository(db::AppDatabase &database, AuthApi api, SessionStore &session)
    : m_database(database), m_api(api), m_session(session) {}

QCoro::Task<nlohmann::json> AccountRepository::postLogin(QString credential, QString password, QString deviceId,
                                                         QString platform, QString appVersion) {
  return m_api.login(credential, password, deviceId, platform, appVersion);
}

QCoro::Task<nlohmann::json> AccountRepository::postRegister(QString email, QString code, QString password,
                                                            QString nickname, QString deviceId, QString platform,
                                                            QString appVersion) {
  return m_api.registerAccount(email, code, password, nickname, deviceId, platform, appVersion);
}

QCoro::Task<AccountSnapshot> AccountRepository::loginBody(QString credential, QString password, QString deviceId,
                                                          QString platform, QString appVersion) {
  nlohmann::json answer = co_await postLogin(credential, password, deviceId, platform, appVersion);
  AccountSnapshot snapshot = co_await completeSignIn(std::move(answer));
  co_return snapshot;
}

QCoro::Task<Result<AccountSnapshot>> AccountRepository::login(QString credential, QString password, QString deviceId,
                                                              QString platform, QString appVersion) {
  Result<AccountSnapshot> result = co_await guardBody(loginBody(credential, password, deviceId, platform, appVersion));
  result.onFailure([this](const AppError &error) { m_log.warning(QStringLiteral("login failed"), {}, error); });
  co_return result;
}

// The order here is code, email, nickname, password, while postRegister takes email, code,
// password, nickname. All are QString, so a swapped pair would still compile.
QCoro::Task<AccountSnapshot> AccountRepository::registerBody(QString code, QString email, QString nickname,
                                                             QString password, QString deviceId, QString platform,
                                                             QString appVersion) {
  nlohmann::json answer = co_await postRegister(email, code, password, nickname, deviceId, platform, appVersion);
  AccountSnapshot snapshot = co_await completeSignIn(std::move(answer));
  m_log.info(QStringLiteral("register success"), JsonMap{{"userId", snapshot.user.id}});
  co_return snapshot;
}

QCoro::Task<Result<AccountSnapshot>> AccountRepository::registerAccount(QString code, QString email, QString nickname,
                                                                        QString password, QString deviceId,
                                                                        QString platform, QString appVersion) {
  Result<AccountSnapshot> result =
      co_await guardBody(registerBody(code, email, nickname, password, deviceId, platform, appVersion));
  result.onFailure([this](const AppError &error) { m_log.warning(QStringLiteral("register failed"), {}, error); });
  co_return result;
}

QCoro::Task<EmailCodeRequest> AccountRepository::emailCodeBody(QString email, QString purpose) {
  const nlohmann::json answer = co_await m_api.requestEmailCode(email, purpose);
  co_return EmailCodeRequest::fromJson(answer);
}

QCoro::Task<Result<EmailCodeRequest>> AccountRepository::requestEmailCode(QString email, QString purpose) {
  Result<EmailCodeRequest> result = co_await guardBody(emailCodeBody(email, purpose));
  result.onFailure([this](const AppError &error) {
    // Logged at info with the wire code only, where a failed login is a warning carrying the whole
    // error.
    m_log.info(QStringLiteral("request email code failed"), JsonMap{{"reason", error.wireCode()}});
  });
  co_return result;
}

QCoro::Task<void> AccountRepository::resetPasswordBody(QString code, QString email, QString newPassword) {
  // The service goes first: if it refuses, the raised error skips endLocalSession and the session
  // here stays.
  co_await m_api.resetPassword(email, code, newPassword);
  co_await endLocalSession();
}

QCoro::Task<Result<void>> AccountRepository::resetPassword(QString code, QString email, QString newPassword) {
  Result<void> result = co_await guardBody(resetPasswordBody(code, email, newPassword));
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("reset password failed"), {}, error); });
  co_return result;
}

QCoro::Task<void> AccountRepository::changePasswordBody(QString currentPassword, QString newPassword) {
  co_await m_api.changePassword(currentPassword, newPassword);
  co_await endLocalSession();
}

QCoro::Task<Result<void>> AccountRepository::changePassword(QString currentPassword, QString newPassword) {
  // A Failure can come from either step, so it does not prove that the old password still holds:
  // the service may have accepted and the local end failed.
  Result<void> result = co_await guardBody(changePasswordBody(currentPassword, newPassword));
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("change password failed"), {}, error); });
  co_return result;
}

QCoro::Task<User> AccountRepository::updateProfileBody(QString avatar, QString nickname) {
  // The API takes nickname before avatar, the reverse of this method's parameters.
  const nlohmann::json answer = co_await m_api.updateProfile(nickname, avatar);
  User user = User::fromJson(answer);
  // The profile is always the signed-in user's: an answer without an id must not write a row without
  // one, nor sign anybody out by clearing the current user id.
  if (user.id.isEmpty()) {
    const std::optional<QString> current = co_await m_session.currentUserId();
    // With nobody signed in the id stays empty: the answer is still returned, but no row is
    // written.
    user.id = current.value_or(QString());
  }
  if (!user.id.isEmpty()) {
    // Value sets are named before they are awaited: g++ 12 destroys an aggregate temporary of a
    // co_await expression twice.
    db::UsersCompanion row = user.toCompanion();
    co_await m_database.usersDao().upsertUser(std::move(row));
  }
  co_return user;
}

QCoro::Task<Result<User>> AccountRepository::updateProfile(QString avatar, QString nickname) {
  Result<User> result = co_await guardBody(updateProfileBody(avatar, nickname));
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("update profile failed"), {}, error); });
  co_return result;
}

QCoro::Task<std::optional<User>> AccountRepository::currentUserBody() {
  const std::optional<QString> id = co_await m_session.currentUserId();
  // Having no id, or an empty one, is a normal empty result; only a store or table that raises
  // becomes a Failure in currentUser.
  if (!id || id->isEmpty()) co_return std::nullopt;
  const std::optional<db::UserRow> row = co_await findLocalUser(*id);
  if (!row) co_return std::nullopt;
  co_return User::fromRow(*row);
}

QCoro::Task<Result<std::optional<User>>> AccountRepository::currentUser() {
  // Unlike the other guarded operations this one logs nothing on failure.
  Result<std::optional<User>> result = co_await guardBody(currentUserBody());
  co_return result;
}

QCoro::Task<std::optional<db::UserRow>> AccountRepository::findLocalUser(QString id) {
  return m_database.usersDao().findById(id);
}

QCoro::Task<AuthTokens> AccountRepository::refreshTokensBody(QString refreshToken) {
  const nlohmann::json answer = co_await m_api.refresh(refreshToken);
  AuthTokens tokens = AuthTokens::fromJson(answer);
  // An answer without an access token still counts as refreshed; nothing is stored then.
  if (!tokens.accessToken.isEmpty()) {
    std::optional<QString> refresh;
    // An empty refresh token is handed on as none rather than as an empty string. An answer with
    // access token a2 and no refresh token calls saveTokens with a2 and none, and the stored
    // refresh token stays.
    if (!tokens.refreshToken.isEmpty()) refresh = tokens.refreshToken;
    co_await m_session.saveTokens(tokens.accessToken, refresh);
  }
  co_return tokens;
}

QCoro::Task<Result<AuthTokens>> AccountRepository::refreshTokens(QString refreshToken) {
  Result<AuthTokens> result = co_await guardBody(refreshTokensBody(refreshToken));
  result.onFailure([this](const AppError &error) {
    m_log.info(QStringLiteral("refresh tokens failed"), JsonMap{{"reason", error.wireCode()}});
  });
  co_return result;
}

QCoro::Task<AccountSnapshot> AccountRepository::completeSignIn(nlohmann::json answer) {
  AuthSession session = AuthSession::fromJson(answer);
  // Without an access token the app would call itself signed in while every request fails; without a
  // user id it would hold tokens yet show the signed-out views. Neither is stored.
  if (session.tokens.accessToken.isEmpty()) refuseSignIn(QStringLiteral("登录响应缺少访问令牌"), "accessToken");
  if (session.account.user.id.isEmpty()) refuseSignIn(QStringLiteral("登录响应缺少用户 ID"), "userId");
  std::optional<QString> refresh;
  if (!session.tokens.refreshToken.isEmpty()) refresh = session.tokens.refreshToken;
  // Nothing is written before this line, so both refusals leave an earlier session as it was.
  co_await m_session.saveTokens(session.tokens.accessToken, refresh);
  std::optional<QString> userId = session.account.user.id;
  co_await m_session.setCurrentUserId(userId);
  // Passes a copy, since the account is still needed for the return value.
  co_await saveAccountSnapshot(session.account);
  // A member of a local is not moved implicitly, hence the explicit move.
  co_return std::move(session.account);
}

QCoro::Task<void> AccountRepository::saveAccountSnapshot(AccountSnapshot snapshot) {
  // One time for the whole snapshot, so the user, membership and pack rows are all built with the
  // same value.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  // Value sets are named before they are awaited: g++ 12 destroys an aggregate temporary of a co_await
  // expression twice.
  db::UsersCompanion user = snapshot.user.toCompanion(now);
  co_await m_database.usersDao().upsertUser(std::move(user));
  // An answer without a membership writes none; a row stored earlier is left alone.
  if (snapshot.membership) {
    db::MembershipSnapshotCompanion membership = snapshot.membership->toCompanion(now);
    co_await m_database.membershipDao().upsertMembership(std::move(membership));
  }
  for (CapacityPack &pack : snapshot.capacityPacks) {
    // Fills the owner only in this by-value copy. For user u1, a pack with no owner is stored
    // under u1 and one owned by u2 keeps u2, while the snapshot that completeSignIn returns still
    // has the first pack's owner empty.
    if (pack.userId.isEmpty()) pack.userId = snapshot.user.id;
    db::CapacitySnapshotCompanion row = pack.toCompanion(now);
    co_await m_database.membershipDao().upsertCapacityPack(std::move(row));
  }
}

QCoro::Task<void> AccountRepository::endLocalSession(std::optional<QString> userId) {
  // The id must be read before clear(), which deletes it; afterwards nothing would tell whose rows
  // to purge.
  if (!userId) userId = co_await m_session.currentUserId();
  co_await m_session.clear();
  // Without a known user only the session is cleared. If clear() raises, this purge is not
  // reached.
  if (userId && !userId->isEmpty()) co_await m_database.purgeUserData(*userId);
}

}  // namespace ovra
