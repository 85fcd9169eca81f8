/*
 * Follows what happens when a request is answered with 401: the client asks the auth service
 * through the bridge for a refresh and, if that works, sends the request once more. Tests usually
 * sign in with access-1 and refresh-1, make the service stop accepting the access token, then
 * request the profile, whose answer repeats the token it saw. Request counts show how often each
 * step ran, and the statuses list shows how it was announced. A rejected refresh token ends the
 * session, while a network or server failure during the refresh keeps it for a later attempt.
 */
#include "auth_test_support.h"

#include "app/core/net/server_sync_steps.h"

namespace ovra::session_refresh_test {

using testing::awaitTask;
using testing::FakeReply;
using testing::FakeRequest;
using testing::FakeServiceState;

// The protected endpoints of this test answer with the token they saw, so a test can tell which
// attempt succeeded.
class AuthRefreshTest : public auth_test::AuthFixture {
 protected:
  // A scripted slow answer must run into the client's time-out.
  std::chrono::milliseconds requestTimeout() const override { return std::chrono::milliseconds(800); }

  // The base has to run first, as it starts the service to which the route is added.
  void SetUp() override {
    AuthFixture::SetUp();
    service.route("GET", "/user/profile", [](const FakeRequest &request, FakeServiceState &state) {
      // The token is checked against the service's current state on each request, so a stale one
      // gets a 401 and the retry with the new one passes.
      if (!testing::isAuthorized(request, state)) return testing::unauthorizedReply();
      return FakeReply::json(200, {{"seenToken", request.header("authorization").toStdString()}});
    });
  }

  // The log's redaction rewrites messages that name tokens, so these records are found by their data.
  std::vector<LogRecord> recordsWithReason(const QString &tag, LogLevel level) const {
    // Matches on tag, level and the presence of a "reason" field. Other records with the same tag
    // and level are left out.
    std::vector<LogRecord> found;
    for (const LogRecord &record : sink->records()) {
      if (record.tag == tag && record.level == level && record.data.contains("reason")) found.push_back(record);
    }
    return found;
  }

  // Counts since the start of the test. Tests compare with exact numbers, so an extra refresh or
  // retry fails them.
  int refreshRequests() const { return service.count("POST", QStringLiteral("/auth/refresh")); }
  int profileRequests() const { return service.count("GET", QStringLiteral("/user/profile")); }
};

TEST_F(AuthRefreshTest, A401RefreshesOnceAndRetriesOnceWithTheNewToken) {
  signIn();
  expireAccessToken();
  const auto profile = awaitTask(client->get(QStringLiteral("/user/profile")));
  // The answer names access-2, so it was the second attempt that succeeded, with the token fetched
  // in between.
  EXPECT_EQ(profile["seenToken"], "Bearer access-2");
  EXPECT_EQ(refreshRequests(), 1);
  EXPECT_EQ(profileRequests(), 2);
  EXPECT_EQ(awaitTask(session.accessToken()), std::optional<QString>(QStringLiteral("access-2")));
  // The refresh token is replaced together with the access token; keeping refresh-1 would break
  // the next refresh.
  EXPECT_EQ(awaitTask(session.refreshToken()), std::optional<QString>(QStringLiteral("refresh-2")));
  // The request had to carry the old refresh token, the one held before the answer came.
  EXPECT_EQ(service.received(QStringLiteral("/auth/refresh")).back().json()["refreshToken"], "refresh-1");
  EXPECT_EQ(statuses, std::vector<SessionRefreshStatus>{SessionRefreshStatus::refreshed});
  // A refreshed 401 leaves no failure entry of its own.
  for (const LogRecord &record : sink->records())
    EXPECT_FALSE(record.message.startsWith(QStringLiteral("✗"))) << record.message.toStdString();
}

// QCoro tasks start running when they are called, so all four operations are under way before the
// first co_await. Awaiting each call at once would run them one after another and test nothing
// shared.
QCoro::Task<std::vector<nlohmann::json>> threeAtOnce(ApiClient *client, AuthService *refresher) {
  // The start-up sync's refresh is already running when the three 401s arrive.
  auto startup = refresher->refreshSession();
  auto a = client->get(QStringLiteral("/user/profile"));
  auto b = client->get(QStringLiteral("/user/profile"));
  auto c = client->get(QStringLiteral("/user/profile"));
  std::vector<nlohmann::json> answers;
  // A task can be moved but not copied, hence the std::move on each one.
  answers.push_back(co_await std::move(a));
  answers.push_back(co_await std::move(b));
  answers.push_back(co_await std::move(c));
  // Awaited last, so that the start-up refresh has ended before the coroutine returns.
  co_await std::move(startup);
  co_return answers;
}

TEST_F(AuthRefreshTest, ConcurrentFailuresShareOneRefresh) {
  signIn();
  expireAccessToken();
  // The 150 ms delay keeps the refresh running while the three 401s come in, and is well below the
  // client's 800 ms time-out.
  service.script(
      "POST", "/auth/refresh",
      FakeReply::json(200, {{"accessToken", "access-shared"}, {"refreshToken", "refresh-shared"}}).delayed(150));
  // A scripted reply does not change the service's state, so the token it hands out has to be made
  // valid by hand. The client still holds the old one and gets its 401s.
  service.state().accessToken = QStringLiteral("access-shared");  // what the scripted refresh hands out
  const auto answers = awaitTask(threeAtOnce(client.get(), auth.get()));
  ASSERT_EQ(answers.size(), 3u);
  for (const auto &answer : answers) EXPECT_EQ(answer["seenToken"], "Bearer access-shared");
  // The start-up call and the three failed requests all wait for the same refresh.
  EXPECT_EQ(refreshRequests(), 1);
  // Three first attempts and three retries.
  EXPECT_EQ(profileRequests(), 6);
}

TEST_F(AuthRefreshTest, ARejectedRefreshTokenEndsTheSession) {
  signIn();
  expireAccessToken();
  // The service now expects another refresh token, so the stored refresh-1 is rejected.
  service.state().refreshToken = QStringLiteral("refresh-revoked");
  const AppErrorPtr error = failureOf(client->get(QStringLiteral("/user/profile")));
  ASSERT_TRUE(error);
  // The caller gets an unauthorized error, not a special error of the refresh.
  EXPECT_EQ(error->code(), AppErrorCode::unauthorized);
  // The status is expired, not none, so listeners can tell a lost session from one that never
  // existed or was signed out.
  EXPECT_EQ(statuses, std::vector<SessionRefreshStatus>{SessionRefreshStatus::expired});
  EXPECT_FALSE(awaitTask(session.hasSession()));
  EXPECT_EQ(awaitTask(session.currentUserId()), std::nullopt);
  EXPECT_EQ(refreshRequests(), 1);
  // No retry takes place when the refresh failed, as there is no new token to send.
  EXPECT_EQ(profileRequests(), 1);
  // The rejection is a warning here because the session is lost; an unreachable service is logged
  // as info in the next test.
  const auto rejected = recordsWithReason(QStringLiteral("auth.service"), LogLevel::warning);
  ASSERT_EQ(rejected.size(), 1u);
  // The reason is the wire code UNAUTHORIZED; the log's redaction masks part of that word.
  EXPECT_TRUE(rejected[0].data["reason"].is_string());
  EXPECT_EQ(recordsWithReason(QStringLiteral("account.repository"), LogLevel::info).size(), 1u);
}

TEST_F(AuthRefreshTest, AnUnreachableRefreshKeepsTheSession) {
  // Three ways for a refresh to fail without the service judging the token. The last reply takes
  // 1500 ms against a time-out of 800 ms.
  const struct {
    const char *name;
    FakeReply reply;
    const char *reason;
  } cases[] = {
      {"dropped", FakeReply::dropped(), "NETWORK_UNREACHABLE"},
      {"server error", FakeReply::json(502, {}), "SERVER_ERROR"},
      {"too slow", FakeReply::json(200, {}).delayed(1500), "NETWORK_TIMEOUT"},
  };
  // Signing in once is enough: each case must leave the session intact for the next one.
  signIn();
  expireAccessToken();
  for (const auto &c : cases) {
    // Cleared per case, so that the exact comparisons below see this round alone.
    statuses.clear();
    sink->clear();
    // Qt resends a request whose connection closed before any answer, so script every attempt.
    service.clearScripts();
    // A count of -1 keeps the reply in force for each further attempt until the scripts are
    // cleared.
    service.script("POST", "/auth/refresh", c.reply, -1);
    const AppErrorPtr error = failureOf(client->get(QStringLiteral("/user/profile")));
    ASSERT_TRUE(error) << c.name;
    // The caller sees the original 401; the cause of the failed refresh shows up in the log's
    // reason instead.
    EXPECT_EQ(error->code(), AppErrorCode::unauthorized) << c.name;
    EXPECT_EQ(statuses, std::vector<SessionRefreshStatus>{SessionRefreshStatus::offline}) << c.name;
    // The refresh token is what makes a later attempt possible, so it has to stay.
    EXPECT_EQ(awaitTask(session.refreshToken()), std::optional<QString>(QStringLiteral("refresh-1"))) << c.name;
    const auto kept = recordsWithReason(QStringLiteral("auth.service"), LogLevel::info);
    ASSERT_EQ(kept.size(), 1u) << c.name;
    EXPECT_EQ(kept[0].data["reason"], c.reason) << c.name;
  }
  // The next trigger tries again and succeeds.
  service.clearScripts();
  // With the scripts gone the same stored token works, and the first successful refresh issues
  // access-2.
  EXPECT_EQ(awaitTask(client->get(QStringLiteral("/user/profile")))["seenToken"], "Bearer access-2");
}

TEST_F(AuthRefreshTest, NoRefreshWithoutARefreshToken) {
  // No signIn() here, so the request goes out without a session.
  const AppErrorPtr error = failureOf(client->get(QStringLiteral("/user/profile")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::unauthorized);
  EXPECT_EQ(refreshRequests(), 0);
  // Nothing was lost, so the status is none rather than expired, and no request is spent on
  // finding that out.
  EXPECT_EQ(statuses, std::vector<SessionRefreshStatus>{SessionRefreshStatus::none});
}

TEST_F(AuthRefreshTest, ARetryThatFailsAgainIsNotRefreshedAgain) {
  signIn();
  expireAccessToken();
  // Two scripted 401s cover the first attempt and the retry. The refresh between them succeeds, so
  // nothing but the one-retry rule stops the loop.
  service.script("GET", "/user/profile", testing::unauthorizedReply(), 2);
  const AppErrorPtr error = failureOf(client->get(QStringLiteral("/user/profile")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::unauthorized);
  EXPECT_EQ(refreshRequests(), 1);
  EXPECT_EQ(profileRequests(), 2);
}

// A 401 from an auth path speaks about the credentials or the refresh token just sent, so a
// refresh could not help and might call itself again.
TEST_F(AuthRefreshTest, OnlyA401OutsideAuthPathsIsRefreshed) {
  signIn();
  // The first three rows have the right status on an excluded path, the last two an ordinary path
  // with another status.
  const struct {
    const char *name;
    QByteArray method;
    const char *path;
    int status;
  } cases[] = {
      {"login", "POST", "/auth/login", 401},
      {"register", "POST", "/auth/register", 401},
      {"refresh itself", "POST", "/auth/refresh", 401},
      {"forbidden", "GET", "/user/entitlement", 403},
      {"server error", "GET", "/user/entitlement", 500},
  };
  for (const auto &c : cases) {
    service.script(c.method, QString::fromLatin1(c.path), FakeReply::json(c.status, {}));
    // The tasks are chosen by method, as the client has one call for each.
    const AppErrorPtr error = failureOf(c.method == "GET" ? client->get(QString::fromLatin1(c.path))
                                                          : client->post(QString::fromLatin1(c.path)));
    ASSERT_TRUE(error) << c.name;
    // The original HTTP status reaches the caller unchanged.
    EXPECT_EQ(error->as<ApiError>()->httpStatus(), c.status) << c.name;
  }
  EXPECT_EQ(refreshRequests(), 1);  // only the direct call of the refresh endpoint itself
  // Even the 401 of the refresh endpoint announces nothing when it is called directly; only the
  // auth service's own refresh does that.
  EXPECT_TRUE(statuses.empty());
}

TEST_F(AuthRefreshTest, BeforeTheAuthServiceExistsA401PassesUnchanged) {
  signIn();
  expireAccessToken();
  // No auth service is connected to this bridge, so the client finds nobody to ask for a refresh.
  SessionRefreshBridge emptyBridge;
  // A second client with the same settings and tokens as the fixture's; the bridge is the one
  // difference.
  auto bare = ApiClient::create(
      settings, [this] { return session.accessToken(); }, &emptyBridge);
  const AppErrorPtr error = failureOf(bare->get(QStringLiteral("/user/profile")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), AppErrorCode::unauthorized);
  // A valid refresh token is stored, yet it is not used without a refresher.
  EXPECT_EQ(refreshRequests(), 0);
  EXPECT_EQ(profileRequests(), 1);
}

TEST_F(AuthRefreshTest, ARefreshAnswerWithoutARefreshTokenKeepsTheOldOne) {
  signIn();
  expireAccessToken();
  // The access token sits in the nested "tokens" object and no refresh token comes with it.
  service.script("POST", "/auth/refresh",
                 FakeReply::json(200, {{"data", {}}, {"tokens", {{"accessToken", "access-only"}}}}));
  service.state().accessToken = QStringLiteral("access-only");
  EXPECT_EQ(awaitTask(client->get(QStringLiteral("/user/profile")))["seenToken"], "Bearer access-only");
  // Overwriting with nothing would make this the last refresh the session could do.
  EXPECT_EQ(awaitTask(session.refreshToken()), std::optional<QString>(QStringLiteral("refresh-1")));
}

TEST_F(AuthRefreshTest, NoLogLineEverHoldsAToken) {
  signIn();
  expireAccessToken();
  // Leaves access-2 and refresh-2 in the session, so the rejected refresh below sends refresh-2.
  awaitTask(client->get(QStringLiteral("/user/profile")));  // refresh + retry
  expireAccessToken();
  service.state().refreshToken = QStringLiteral("refresh-revoked");
  failureOf(client->get(QStringLiteral("/user/profile")));  // rejected refresh
  // Puts a token straight into a request body, a path that does not go through the auth service.
  failureOf(client->post(QStringLiteral("/auth/refresh"), nlohmann::ordered_json{{"refreshToken", "refresh-2"}}));

  const QString logged = everythingLogged();
  // An empty log would pass the loop below without proving anything.
  ASSERT_FALSE(logged.isEmpty());
  // Tokens from before and after the refresh are looked for, in all the text the log captured.
  for (const char *secret : {"access-1", "access-2", "refresh-1", "refresh-2", "access-rotated-by-service"})
    EXPECT_FALSE(logged.contains(QLatin1String(secret))) << secret << "\n" << logged.toStdString();
}

TEST_F(AuthRefreshTest, KeepAliveRefreshesOnlyWithASession) {
  // A local pointer for the lambdas to copy. It hides the fixture's fake service of the same name
  // in this test body, while refreshRequests() still counts on the fake one.
  AuthService *service = auth.get();
  const SessionProbe probe = [service] { return service->hasSession(); };
  const SessionRefresh refresh = [service] { return service->refreshSession(); };
  // The probe answers no, so neither a request nor a status results.
  awaitTask(ServerSyncSteps::refreshSessionIfPresent(probe, refresh));
  EXPECT_EQ(refreshRequests(), 0);
  EXPECT_TRUE(statuses.empty());

  signIn();
  awaitTask(ServerSyncSteps::refreshSessionIfPresent(probe, refresh));
  EXPECT_EQ(refreshRequests(), 1);
  // The keep-alive and the start-up refresh log under different tags, which tells their triggers
  // apart.
  EXPECT_EQ(sink->find(QStringLiteral("session kept alive"), QStringLiteral("app.lifecycle")).size(), 1u);

  EXPECT_EQ(awaitTask(ServerSyncSteps::refreshSessionAtStart(refresh)), SessionRefreshStatus::refreshed);
  EXPECT_EQ(sink->find(QStringLiteral("session refreshed on startup"), QStringLiteral("server.sync")).size(), 1u);
  // With an empty callable there is nothing to run, and the step reports none instead of failing.
  EXPECT_EQ(awaitTask(ServerSyncSteps::refreshSessionAtStart({})), SessionRefreshStatus::none);
}

}  // namespace ovra::session_refresh_test
