#pragma once

#include "app/account/domain/auth/account_snapshot.h"
#include "app/core/app_logger.h"
#include "app/core/net/auth_api.h"
#include "app/core/net/session_store.h"
#include "app/core/result.h"
#include "app/data/app_database.h"

#include <QCoroTask>

#include <optional>

namespace ovra {

// Between the auth service and its three stores: the service API (AuthApi), the session secrets
// (SessionStore) and the local users, membership and capacity tables. Guarded operations give a Result
// and log their failure on "account.repository"; the others raise.
class AccountRepository {
 public:
  // Everything given must outlive the repository.
  AccountRepository(db::AppDatabase &database, AuthApi api, SessionStore &session);

  QCoro::Task<nlohmann::json> postLogin(QString credential, QString password, QString deviceId, QString platform,
                                        QString appVersion);
  QCoro::Task<nlohmann::json> postRegister(QString email, QString code, QString password, QString nickname,
                                           QString deviceId, QString platform, QString appVersion);

  // The request, then completeSignIn of its answer: by the time a Success returns, the session and the
  // snapshot are stored.
  QCoro::Task<Result<AccountSnapshot>> login(QString credential, QString password, QString deviceId, QString platform,
                                             QString appVersion);
  QCoro::Task<Result<AccountSnapshot>> registerAccount(QString code, QString email, QString nickname, QString password,
                                                       QString deviceId, QString platform, QString appVersion);
  QCoro::Task<Result<EmailCodeRequest>> requestEmailCode(QString email, QString purpose);
  // The service changes the password, then the local session of whoever is signed in here ends.
  QCoro::Task<Result<void>> resetPassword(QString code, QString email, QString newPassword);
  QCoro::Task<Result<void>> changePassword(QString currentPassword, QString newPassword);
  // Writes the answered user; the current user id is never changed by a profile answer.
  QCoro::Task<Result<User>> updateProfile(QString avatar, QString nickname);
  // The signed-in user's cached row; none when nobody is signed in or the row is missing.
  QCoro::Task<Result<std::optional<User>>> currentUser();
  QCoro::Task<std::optional<db::UserRow>> findLocalUser(QString id);

  // POST "/auth/refresh" with the given token and stores the answered pair (an answer without an access
  // token stores nothing; one without a refresh token keeps the stored one).
  QCoro::Task<Result<AuthTokens>> refreshTokens(QString refreshToken);

  // A login or registration answer becomes the local session: tokens, current user id, then the
  // snapshot. An answer without an access token or a user id is refused before anything is stored.
  QCoro::Task<AccountSnapshot> completeSignIn(nlohmann::json answer);
  // The user row, the membership (when present) and each pack, one write after another. Packs that
  // came without an owner are stored under the snapshot's user.
  QCoro::Task<void> saveAccountSnapshot(AccountSnapshot snapshot);

  // Ends the session on the service (POST "/auth/logout" with the stored refresh token, when there is
  // one), then always locally: an unreachable or refusing service only leaves a log line. Fails only
  // when the local end fails.
  QCoro::Task<Result<void>> logout();
  // Deactivates the account on the service with the login password; only once the service has accepted
  // it does the local session end. A refusal changes nothing here.
  QCoro::Task<Result<void>> deactivate(QString password);

  // The one place a local session ends: tokens and current user id deleted (the device id stays), then
  // that user's rows purged. Without a user id the current one is read first. Raises a failed purge.
  QCoro::Task<void> endLocalSession(std::optional<QString> userId = std::nullopt);

  SessionStore &sessionStore() const { return m_session; }

 private:
  QCoro::Task<AccountSnapshot> loginBody(QString credential, QString password, QString deviceId, QString platform,
                                         QString appVersion);
  QCoro::Task<AccountSnapshot> registerBody(QString code, QString email, QString nickname, QString password,
                                            QString deviceId, QString platform, QString appVersion);
  QCoro::Task<EmailCodeRequest> emailCodeBody(QString email, QString purpose);
  QCoro::Task<void> resetPasswordBody(QString code, QString email, QString newPassword);
  QCoro::Task<void> changePasswordBody(QString currentPassword, QString newPassword);
  QCoro::Task<User> updateProfileBody(QString avatar, QString nickname);
  QCoro::Task<std::optional<User>> currentUserBody();
  QCoro::Task<AuthTokens> refreshTokensBody(QString refreshToken);
  QCoro::Task<void> logoutBody();
  QCoro::Task<void> deactivateBody(QString password);

  db::AppDatabase &m_database;
  AuthApi m_api;
  SessionStore &m_session;
  AppLogger m_log{QStringLiteral("account.repository")};
};

}  // namespace ovra
