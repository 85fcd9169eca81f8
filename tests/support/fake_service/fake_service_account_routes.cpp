/*
 * Plays sign-in, registration, e-mail codes, password changes and profile edits over the accounts
 * held in the fake state. Login and registration both end in signedIn, which makes the account the
 * single current session; later requests reach their account through sessionAccount. Passwords are
 * kept as a salted hash, and codes are stored under purpose and e-mail until used. Handlers check
 * their input before they change anything, and the order of those checks decides which error the
 * app sees and whether a code is spent.
 */
#include "support/fake_service/fake_service_account_routes.h"

#include "support/fake_service/fake_service.h"

#include <QDateTime>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace ovra::testing {

namespace fake_accounts {

QByteArray newSalt() {
  QByteArray salt(16, Qt::Uninitialized);
  // The 16 bytes are filled as four 32-bit numbers, and the result is 32 hex characters.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
  return salt.toHex();
}

QByteArray passwordHash(const QString &password, const QByteArray &salt) {
  // The salt goes in as its hex text, not decoded, and the 32-byte key becomes 64 hex characters.
  // Changing the iteration count, length or salt form would make the hashes already stored stop
  // matching.
  return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 10000, 32).toHex();
}

}  // namespace fake_accounts

namespace {

constexpr qint64 kResendAfterSeconds = 60;

// A body that is no object, a missing key and a value that is not a string all give an empty
// string, so handlers need only test for emptiness.
QString bodyText(const nlohmann::json &body, const char *key) {
  if (!body.is_object()) return {};
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

FakeReply ok() { return FakeReply::json(200, {{"ok", true}}); }

// The id of the account with this e-mail (compared without case), or "".
QString accountWithEmail(const FakeServiceState &state, const QString &email) {
  // An empty e-mail matches nobody, not even an account stored without one. Deactivated accounts
  // still match, so their address stays taken for registration.
  for (auto it = state.accounts.begin(); it != state.accounts.end(); ++it) {
    const QString stored = QString::fromStdString(it.value().value("email", std::string()));
    if (!email.isEmpty() && stored.compare(email, Qt::CaseInsensitive) == 0) return QString::fromStdString(it.key());
  }
  return {};
}

bool passwordMatches(const nlohmann::json &account, const QString &password) {
  const QByteArray salt = QByteArray::fromStdString(account.value("salt", std::string()));
  const QByteArray stored = QByteArray::fromStdString(account.value("passwordHash", std::string()));
  // An account without a stored hash refuses every password.
  return !stored.isEmpty() && fake_accounts::passwordHash(password, salt) == stored;
}

void setPassword(nlohmann::json &account, const QString &password) {
  // Each change draws a new salt, so setting the same password again still gives a different hash.
  const QByteArray salt = fake_accounts::newSalt();
  account["salt"] = salt.toStdString();
  account["passwordHash"] = fake_accounts::passwordHash(password, salt).toStdString();
}

// Uses up the code asked for this purpose and e-mail; the failure to answer, or none.
std::optional<FakeReply> takeEmailCode(FakeServiceState &state, const QString &purpose, const QString &email,
                                       const QString &code) {
  if (code.isEmpty()) return errorReply(400, "EMAIL_CODE_REQUIRED", "请输入邮箱验证码");
  // The purpose is part of the key, so a code sent for registration cannot reset a password. The
  // e-mail is lowered here as it is in emailCode, or the lookup would miss.
  const std::string key = (purpose + u':' + email.toLower()).toStdString();
  const auto it = state.emailCodes.find(key);
  if (it == state.emailCodes.end() || it->value("code", std::string()) != code.toStdString())
    return errorReply(400, "EMAIL_CODE_INVALID", "验证码错误");
  // Only a correct code is removed, which makes it good for one use; after a wrong guess the
  // stored code can still be entered.
  state.emailCodes.erase(key);
  return std::nullopt;
}

// A login or registration answer for the account, with a fresh token pair that belongs to it.
FakeReply signedIn(FakeServiceState &state, const QString &userId) {
  // Tokens are issued first because the answer below reads them from the state. Setting
  // sessionUserId is what lets sessionAccount find the account on later requests.
  state.issueTokens();
  state.sessionUserId = userId;
  state.switchDataTo(userId);
  const nlohmann::json &account = state.accounts[userId.toStdString()];
  state.profile = account["profile"];
  nlohmann::json answer = {{"accessToken", state.accessToken.toStdString()},
                           {"refreshToken", state.refreshToken.toStdString()},
                           {"expiresIn", 7200},
                           {"user", account["profile"]}};
  // Membership is left out when the account has none, while capacityPacks is sent regardless, as
  // an empty array if need be.
  if (account.contains("membership")) answer["membership"] = account["membership"];
  answer["capacityPacks"] = account.value("capacityPacks", nlohmann::json::array());
  return FakeReply::json(200, answer);
}

// The account the request's token belongs to, or none.
nlohmann::json *sessionAccount(const FakeRequest &request, FakeServiceState &state) {
  // Gives null for a bad token, for a token with no account behind it and for an account that is
  // gone; callers answer all three as unauthorized. The pointer leads into the state, so writes
  // through it change the stored account.
  if (!isAuthorized(request, state) || state.sessionUserId.isEmpty()) return nullptr;
  const auto it = state.accounts.find(state.sessionUserId.toStdString());
  return it == state.accounts.end() ? nullptr : &*it;
}

FakeReply login(const FakeRequest &request, FakeServiceState &state) {
  const nlohmann::json body = request.json();
  const QString id = accountWithEmail(state, bodyText(body, "credential"));
  // An unknown e-mail and a wrong password get the same answer.
  if (id.isEmpty() || !passwordMatches(state.accounts[id.toStdString()], bodyText(body, "password")))
    return errorReply(401, "INVALID_CREDENTIALS", "邮箱或密码错误");
  // Checked after the password, so only someone who knows it learns that the account is
  // deactivated. A profile without a status counts as active.
  if (state.accounts[id.toStdString()]["profile"].value("status", std::string("active")) != "active")
    return errorReply(403, "ACCOUNT_DEACTIVATED", "账号已注销");
  return signedIn(state, id);
}

FakeReply registerAccount(const FakeRequest &request, FakeServiceState &state) {
  const nlohmann::json body = request.json();
  const QString email = bodyText(body, "email");
  const QString password = bodyText(body, "password");
  if (email.isEmpty() || password.size() < 8) return errorReply(400, "VALIDATION_FAILED", "邮箱或密码不合法");
  if (!accountWithEmail(state, email).isEmpty()) return errorReply(409, "EMAIL_ALREADY_REGISTERED", "该邮箱已注册");
  // The code is taken last, so a short password or an e-mail already in use does not spend it.
  if (auto refused = takeEmailCode(state, QStringLiteral("register"), email, bodyText(body, "code"))) return *refused;
  QString nickname = bodyText(body, "nickname");
  // The default nickname is the part of the e-mail before the @.
  if (nickname.isEmpty()) nickname = email.section(u'@', 0, 0);
  return signedIn(state, state.addAccount(email, password, nickname));
}

FakeReply emailCode(const FakeRequest &request, FakeServiceState &state) {
  const nlohmann::json body = request.json();
  const QString email = bodyText(body, "email").toLower();
  const QString purpose = bodyText(body, "purpose");
  if (email.isEmpty() || (purpose != u"register" && purpose != u"reset"))
    return errorReply(400, "VALIDATION_FAILED", "参数不合法");
  const std::string key = (purpose + u':' + email).toStdString();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const auto previous = state.emailCodes.find(key);
  // A code issued 45 seconds ago gives 45000 < 60000 and is refused; at exactly 60 seconds a new
  // one is allowed. A code already used was erased, so it holds nothing back.
  if (previous != state.emailCodes.end() && now - previous->value("issuedAtMs", qint64(0)) < kResendAfterSeconds * 1000)
    return errorReply(429, "EMAIL_CODE_TOO_FREQUENT", "验证码发送太频繁");
  // The upper bound is exclusive, so codes run from 100000 to 999999 and have six digits.
  const QString code = QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
  // A new code replaces the old one for this purpose and e-mail. It is not part of the answer, so
  // a test reads it from the state.
  state.emailCodes[key] = {{"code", code.toStdString()},
                           {"issuedAtMs", now},
                           {"email", email.toStdString()},
                           {"purpose", purpose.toStdString()}};
  return FakeReply::json(200, {{"sent", true}, {"resendAfterSeconds", kResendAfterSeconds}});
}

FakeReply resetPassword(const FakeRequest &request, FakeServiceState &state) {
  const nlohmann::json body = request.json();
  const QString email = bodyText(body, "email");
  const QString password = bodyText(body, "newPassword");
  // Tested before the code is taken, so a password that is too short leaves the code usable. An
  // e-mail without an account is noticed only afterwards, when the code is already spent.
  if (password.size() < 8) return errorReply(400, "VALIDATION_FAILED", "密码至少 8 位");
  if (auto refused = takeEmailCode(state, QStringLiteral("reset"), email, bodyText(body, "code"))) return *refused;
  const QString id = accountWithEmail(state, email);
  if (id.isEmpty()) return errorReply(404, "ACCOUNT_UNAVAILABLE", "账号不可用");
  setPassword(state.accounts[id.toStdString()], password);
  // Ends the session only if it belongs to the account being reset; another user stays signed in.
  if (state.sessionUserId == id) state.endSession();
  return ok();
}

FakeReply changePassword(const FakeRequest &request, FakeServiceState &state) {
  nlohmann::json *account = sessionAccount(request, state);
  if (!account) return unauthorizedReply();
  const nlohmann::json body = request.json();
  // Any refusal from here on leaves both the old password and the session as they were.
  if (!passwordMatches(*account, bodyText(body, "currentPassword")))
    return errorReply(400, "INVALID_CREDENTIALS", "当前密码错误");
  const QString password = bodyText(body, "newPassword");
  if (password.size() < 8) return errorReply(400, "VALIDATION_FAILED", "密码至少 8 位");
  setPassword(*account, password);
  // Every device has to sign in again with the new password.
  state.endSession();
  return ok();
}

FakeReply logout(const FakeRequest &request, FakeServiceState &state) {
  const QString refresh = bodyText(request.json(), "refreshToken");
  // The refresh token alone is enough, for a client whose access token is no longer accepted. An
  // empty one is ruled out so that it cannot equal an empty stored token. The answer is ok even
  // when no session was ended.
  if (isAuthorized(request, state) || (!refresh.isEmpty() && refresh == state.refreshToken)) state.endSession();
  return ok();
}

FakeReply deactivate(const FakeRequest &request, FakeServiceState &state) {
  nlohmann::json *account = sessionAccount(request, state);
  if (!account) return unauthorizedReply();
  // The account is marked and not erased, so a later login with the right password answers 403
  // rather than 401.
  if (!passwordMatches(*account, bodyText(request.json(), "password")))
    return errorReply(400, "INVALID_CREDENTIALS", "密码错误");
  (*account)["profile"]["status"] = "deleted";
  state.endSession();
  return ok();
}

FakeReply updateProfile(const FakeRequest &request, FakeServiceState &state) {
  nlohmann::json *account = sessionAccount(request, state);
  if (!account) return unauthorizedReply();
  const nlohmann::json body = request.json();
  nlohmann::json &profile = (*account)["profile"];
  // Both fields are overwritten on each call: one missing from the body becomes an empty string
  // instead of keeping its old value.
  profile["nickname"] = bodyText(body, "nickname").trimmed().toStdString();
  profile["avatarUrl"] = bodyText(body, "avatar").trimmed().toStdString();
  // The state holds the profile a second time, as signedIn sets it, so both copies have to change
  // together.
  state.profile = profile;
  return FakeReply::json(200, profile);
}

}  // namespace

void installAccountRoutes(FakeService &service) {
  service.route("POST", "/auth/login", login);
  service.route("POST", "/auth/register", registerAccount);
  service.route("POST", "/auth/email-code", emailCode);
  service.route("POST", "/auth/password/reset", resetPassword);
  service.route("POST", "/auth/password", changePassword);
  service.route("POST", "/auth/logout", logout);
  service.route("POST", "/auth/deactivate", deactivate);
  service.route("PUT", "/user/profile", updateProfile);
}

}  // namespace ovra::testing
