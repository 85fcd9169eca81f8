/*
 * Drives AuthService and AccountRepository against the fake service and looks at all the traces a
 * call leaves: the request body sent, the stored secrets, the database rows, the log records and
 * the announced statuses. Most tests sign in first, through login(), because profile saves and
 * password changes act on the stored session. A successful sign-in stores secrets and rows before
 * its status goes out, and a refused one leaves both untouched. The statuses list collects
 * announcements from the start of a test, so a comparison with a whole list also proves that the
 * steps in between announced nothing.
 */
#include "auth_test_support.h"

#include "app/data/daos/membership_dao.h"
#include "app/data/daos/users_dao.h"

namespace ovra::auth_test {

using nlohmann::json;
using testing::awaitTask;

// The keys of a request body in the order they were sent (nlohmann::json would sort them).
std::vector<std::string> rawKeys(const QByteArray &raw) {
  // ordered_json keeps the keys in document order, so the result shows the order on the wire.
  std::vector<std::string> keys;
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(raw.toStdString());
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Adds shortcuts for the service-side accounts. Default arguments of addAccount and login match,
// so calling both without arguments gives a login that succeeds.
class AuthServiceTest : public AuthFixture {
 protected:
  // An account on the service side.
  QString addAccount(const char *email = "reader@example.com", const char *password = "password-1") {
    // Returns the id the service gave the account, which tests later use to find the local rows.
    return service.state().addAccount(QString::fromLatin1(email), QString::fromLatin1(password),
                                      QStringLiteral("读者"));
  }
  QString codeFor(const char *purpose, const char *email) {
    return QString::fromStdString(
        service.state().emailCodes[std::string(purpose) + ":" + email]["code"].get<std::string>());
  }
  // Runs the whole sign-in to its end before returning, so secrets and rows can be checked right
  // after it.
  Result<AccountSnapshot> login(const char *email = "reader@example.com", const char *password = "password-1") {
    return awaitTask(auth->loginWithPassword(QString::fromLatin1(email), QString::fromLatin1(password)));
  }
};

TEST_F(AuthServiceTest, LoginBodyKeepsKeyOrderAndSendsOptionalKeysOnlyWhenNotEmpty) {
  // The account has to exist on the service side before the login, or the credentials would be
  // refused.
  addAccount();
  ASSERT_TRUE(login().isSuccess());
  // The raw bytes are kept because key order is part of what is checked; the json object further
  // down sorts its keys and serves for the values alone.
  const QByteArray sent = service.received("/auth/login").last().body;
  EXPECT_EQ(rawKeys(sent),
            (std::vector<std::string>{"credential", "password", "loginType", "deviceId", "platform", "appVersion"}));
  const json body = json::parse(sent.toStdString());
  EXPECT_EQ(body["loginType"], "password");
  EXPECT_EQ(body["platform"], "linux");
  EXPECT_EQ(body["appVersion"], "1.2.0+5");
  // The device id in the body must be the one the session keeps, not one made up for this request.
  EXPECT_EQ(QString::fromStdString(body["deviceId"].get<std::string>()), awaitTask(session.deviceId()));

  // Empty optional values leave their keys out; the mandatory ones stay.
  awaitTask(repository->postLogin(QStringLiteral("reader@example.com"), QStringLiteral("password-1"), {},
                                  QStringLiteral("linux"), {}));
  EXPECT_EQ(rawKeys(service.received("/auth/login").last().body),
            (std::vector<std::string>{"credential", "password", "loginType", "platform"}));
}

TEST_F(AuthServiceTest, RegistrationWithTheMailedCodeAndNoNicknameSendsNoNicknameKey) {
  // The fake service creates the code here; codeFor reads it back below in place of a mail.
  const Result<EmailCodeRequest> code =
      awaitTask(auth->requestEmailCode(QStringLiteral("new@example.com"), QStringLiteral("register")));
  ASSERT_TRUE(code.isSuccess());
  EXPECT_EQ(code.value().resendAfterSeconds, 60);
  // The nickname is passed empty, and the key list below shows that it is left out rather than
  // sent as "".
  const Result<AccountSnapshot> registered =
      awaitTask(auth->registerAccount(codeFor("register", "new@example.com"), QStringLiteral("new@example.com"),
                                      QString(), QStringLiteral("  spaced pw ")));
  ASSERT_TRUE(registered.isSuccess()) << registered.toString().toStdString();
  const QByteArray sent = service.received("/auth/register").last().body;
  EXPECT_EQ(rawKeys(sent),
            (std::vector<std::string>{"email", "code", "password", "deviceId", "platform", "appVersion"}));
  EXPECT_EQ(json::parse(sent.toStdString())["password"], "  spaced pw ");  // passwords are sent as typed
  // Registering also signs the user in, so it announces refreshed just as a login does.
  EXPECT_EQ(statuses, std::vector<SessionRefreshStatus>{SessionRefreshStatus::refreshed});
  // Repository and service each write their own record under their own tag, hence one match per
  // tag.
  EXPECT_EQ(logged("account.repository", "register success"), 1);
  EXPECT_EQ(logged("auth.service", "register success"), 1);
}

TEST_F(AuthServiceTest, LoginStoresTheSessionAndTheSnapshotBeforeAnnouncingIt) {
  // The answer carries a user, a membership and two packs, so one login exercises each table. The
  // second pack has no userId on purpose.
  answerLogin(
      {{"tokens", {{"accessToken", "a-1"}, {"refreshToken", "r-1"}}},
       {"user", {{"id", "u-7"}, {"nickname", "七"}, {"email", "seven@example.com"}}},
       {"membership", {{"id", "m-1"}, {"userId", "u-7"}, {"tier", "vip"}, {"status", "active"}}},
       {"capacityPacks",
        json::array({{{"id", "p-own"}, {"userId", "u-7"}, {"capacityBytes", 10}, {"expireAt", "2030-01-01T00:00:00Z"}},
                     {{"id", "p-orphan"}, {"capacityBytes", 20}, {"expireAt", "2029-01-01T00:00:00Z"}}})}});
  // Stays empty if the signal comes before the secrets are stored, so a wrong order fails the
  // comparison after the login.
  std::optional<SessionRefreshStatus> seenWithSession;
  QObject::connect(auth.get(), &AuthService::statusChanged, [&](SessionRefreshStatus status) {
    // Listeners find the session already stored.
    if (secret("auth_token") == QStringLiteral("a-1") && secret("current_user_id") == QStringLiteral("u-7"))
      seenWithSession = status;
  });
  const Result<AccountSnapshot> result = login("seven@example.com", "whatever-1");
  ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
  EXPECT_EQ(seenWithSession, SessionRefreshStatus::refreshed);
  // Both tokens of the answer are kept; the refresh token is needed later to renew the session.
  EXPECT_EQ(secret("auth_refresh_token"), QStringLiteral("r-1"));

  // The rows are read through the DAOs, past the repository, to show that they really reached the
  // database.
  const auto row = awaitTask(database->usersDao().findById(QStringLiteral("u-7")));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(User::fromRow(*row).email, QStringLiteral("seven@example.com"));
  const auto membership = awaitTask(database->membershipDao().latestMembership(QStringLiteral("u-7")));
  ASSERT_TRUE(membership.has_value());
  EXPECT_EQ(Membership::fromRow(*membership).tier, MembershipTier::vip);
  // A pack that came without an owner belongs to the user who signed in.
  const auto packs = awaitTask(database->membershipDao().capacityPacks(QStringLiteral("u-7")));
  // Both packs are found under u-7, which for p-orphan is possible only if the owner was filled in
  // before storing.
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(packs[1].id, QStringLiteral("p-orphan"));

  // The current user is resolved from what the login stored, with no id passed in.
  const Result<std::optional<User>> current = awaitTask(repository->currentUser());
  ASSERT_TRUE(current.isSuccess());
  ASSERT_TRUE(current.value().has_value());
  EXPECT_EQ(current.value()->nickname, QStringLiteral("七"));
}

// A login answer sent with HTTP status 200 whose content still can't make a session.
struct RefusedAnswer {
  const char *name;
  json answer;
};

// The fixture already derives from a Google Test class, so the parameter comes in through
// WithParamInterface instead of TestWithParam.
class RefusedSignIn : public AuthServiceTest, public ::testing::WithParamInterface<RefusedAnswer> {};

TEST_P(RefusedSignIn, StoresNothingAndAnnouncesNothing) {
  answerLogin(GetParam().answer);
  const Result<AccountSnapshot> result = login();
  ASSERT_TRUE(result.isFailure());
  // The request itself succeeded, so the failure comes from checking the answer, and it is
  // reported as a server error.
  EXPECT_EQ(result.error()->code(), AppErrorCode::serverError);
  // The second case does bring an access token, which makes this check matter: the token must not
  // be stored before the user id has been checked.
  EXPECT_EQ(secret("auth_token"), std::nullopt);
  EXPECT_EQ(secret("current_user_id"), std::nullopt);
  EXPECT_FALSE(awaitTask(database->usersDao().findById(QStringLiteral("u-1"))).has_value());
  EXPECT_TRUE(statuses.empty());
}

// One case lacks the access token, the other has an empty user id; each is enough to refuse the
// sign-in.
INSTANTIATE_TEST_SUITE_P(
    Answers, RefusedSignIn,
    ::testing::Values(RefusedAnswer{"noAccessToken", {{"refreshToken", "r"}, {"user", {{"id", "u-1"}}}}},
                      RefusedAnswer{"emptyUserId", {{"accessToken", "a"}, {"user", {{"id", ""}, {"nickname", "x"}}}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AuthServiceTest, RejectedCredentialsKeepTheServiceCodeAndAnnounceNothing) {
  addAccount();
  const Result<AccountSnapshot> result = login("reader@example.com", "wrong-password");
  ASSERT_TRUE(result.isFailure());
  // The service's own code is carried by ApiError, not by the general error type, hence the cast.
  const auto *api = dynamic_cast<const ApiError *>(result.error().get());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->serverCode(), QStringLiteral("INVALID_CREDENTIALS"));
  EXPECT_TRUE(statuses.empty());
  // As with success, a failure is recorded once by each of the two layers.
  EXPECT_EQ(logged("account.repository", "login failed"), 1);
  EXPECT_EQ(logged("auth.service", "login failed"), 1);
  EXPECT_EQ(secret("auth_token"), std::nullopt);
}

TEST_F(AuthServiceTest, UnauthorisedAnswerElsewhereRefreshesOnceThroughTheServiceAndRetriesOnce) {
  // The id is needed at the end to find the row that the profile save updated.
  const QString id = addAccount();
  ASSERT_TRUE(login().isSuccess());
  // The service moved on to another access token; the refresh token still holds.
  service.state().accessToken = QStringLiteral("rotated-by-service");
  const Result<User> saved = awaitTask(auth->updateProfile(QStringLiteral("preset:gem"), QStringLiteral("新名字")));
  ASSERT_TRUE(saved.isSuccess()) << saved.toString().toStdString();
  // The first PUT gets a 401, one refresh follows, and the second PUT carries the new token: one
  // refresh and two saves.
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1);
  EXPECT_EQ(service.count("PUT", "/user/profile"), 2);
  // The login, then the refresh; the profile save itself announces nothing.
  EXPECT_EQ(statuses,
            (std::vector<SessionRefreshStatus>{SessionRefreshStatus::refreshed, SessionRefreshStatus::refreshed}));
  // Compared with the service's present token, since the refresh replaced the one set above.
  EXPECT_EQ(secret("auth_token"), service.state().accessToken);
  // The retried save must also reach the local row, not just the service.
  const auto row = awaitTask(database->usersDao().findById(id));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->nickname, QStringLiteral("新名字"));
}

TEST_F(AuthServiceTest, ProfileAnswerWithoutIdKeepsTheSignedInUser) {
  const QString id = addAccount();
  ASSERT_TRUE(login().isSuccess());
  // The scripted answer has a nickname but no id, so the id can't be taken from it.
  service.script("PUT", "/user/profile", testing::FakeReply::json(200, {{"nickname", "无名"}}));
  const Result<User> saved = awaitTask(auth->updateProfile(QString(), QStringLiteral("无名")));
  ASSERT_TRUE(saved.isSuccess());
  // The id of the signed-in user fills the gap. With an empty id the change would miss the user's
  // row.
  EXPECT_EQ(saved.value().id, id);
  EXPECT_EQ(secret("current_user_id"), id);
  EXPECT_EQ(awaitTask(database->usersDao().findById(id))->nickname, QStringLiteral("无名"));
}

TEST_F(AuthServiceTest, PasswordChangeEndsTheLocalSessionAndPurgesTheUsersRows) {
  const QString id = addAccount();
  // Set before the login, so that the sign-in stores a membership row which the password change
  // can then purge.
  service.state().accounts[id.toStdString()]["membership"] = {
      {"id", "m-1"}, {"userId", id.toStdString()}, {"tier", "vip"}};
  ASSERT_TRUE(login().isSuccess());
  // Read beforehand, to compare once the session has been cleared.
  const QString deviceId = awaitTask(session.deviceId());

  // A wrong current password changes nothing.
  EXPECT_TRUE(awaitTask(auth->changePassword(QStringLiteral("not-it"), QStringLiteral("password-2"))).isFailure());
  EXPECT_EQ(secret("current_user_id"), id);

  // The service accepts the change first; then the secrets and the user's rows go.
  ASSERT_TRUE(awaitTask(auth->changePassword(QStringLiteral("password-1"), QStringLiteral("password-2"))).isSuccess());
  EXPECT_EQ(secret("auth_token"), std::nullopt);
  EXPECT_EQ(secret("auth_refresh_token"), std::nullopt);
  EXPECT_EQ(secret("current_user_id"), std::nullopt);
  // The device id belongs to the installation, not to the session, and survives.
  EXPECT_EQ(secret("device_id"), deviceId);
  EXPECT_FALSE(awaitTask(database->usersDao().findById(id)).has_value());
  EXPECT_FALSE(awaitTask(database->membershipDao().latestMembership(id)).has_value());
  // Exactly two entries: the login and the ending. The refused change in between added none.
  EXPECT_EQ(statuses, (std::vector<SessionRefreshStatus>{SessionRefreshStatus::refreshed, SessionRefreshStatus::none}));
  // Only the new password opens the account now.
  EXPECT_TRUE(login("reader@example.com", "password-1").isFailure());
  EXPECT_TRUE(login("reader@example.com", "password-2").isSuccess());
}

TEST_F(AuthServiceTest, ResetByCodeSignsOutWhoeverIsSignedInHere) {
  // Two accounts are needed: one is signed in here, the other gets its password reset.
  addAccount("first@example.com");
  addAccount("second@example.com");
  ASSERT_TRUE(login("first@example.com").isSuccess());
  // The code is mailed to the second account while the first one holds the session.
  ASSERT_TRUE(
      awaitTask(auth->requestEmailCode(QStringLiteral("second@example.com"), QStringLiteral("reset"))).isSuccess());
  // A wrong code keeps everything.
  EXPECT_TRUE(awaitTask(auth->resetPassword(QStringLiteral("000000x"), QStringLiteral("second@example.com"),
                                            QStringLiteral("password-9")))
                  .isFailure());
  // The first user is still signed in, because a refused reset must not touch the session.
  EXPECT_TRUE(secret("current_user_id").has_value());
  ASSERT_TRUE(awaitTask(auth->resetPassword(codeFor("reset", "second@example.com"),
                                            QStringLiteral("second@example.com"), QStringLiteral("password-9")))
                  .isSuccess());
  // The first user's session ends even though the password of the second account was reset.
  EXPECT_EQ(secret("current_user_id"), std::nullopt);
  EXPECT_EQ(statuses.back(), SessionRefreshStatus::none);
  EXPECT_EQ(logged("auth.service", "password reset via email code"), 1);
}

TEST_F(AuthServiceTest, NoStoredUserMeansNoCurrentUser) {
  // Having nobody signed in is a normal result: the call succeeds with an empty optional and does
  // not fail.
  const Result<std::optional<User>> current = awaitTask(repository->currentUser());
  ASSERT_TRUE(current.isSuccess());
  EXPECT_FALSE(current.value().has_value());
}

}  // namespace ovra::auth_test
