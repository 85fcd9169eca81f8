/*
 * Covers reading tokens from a server answer and keeping them, the user id and the device id in a
 * session store. The session tests run on an in-memory secret store that they also touch directly:
 * they plant entries under the raw key names, make the store fail, or count its writes. That shows
 * whether an answer came from the store or from what the session remembers. Two kinds of data have
 * different lifetimes here: tokens and user id end with clear(), while the device id outlives it.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "app/core/capturing_log_sink.h"
#include "app/core/net/auth_tokens.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "support/fake_service/await_task.h"

namespace ovra {
namespace {

using testing::awaitTask;

// One answer and what must be read from it. An empty access or refresh text means that no such
// token was found, and an empty expiresIn means no usable expiry.
struct TokenCase {
  const char *name;
  const char *answer;
  const char *access;
  const char *refresh;
  std::optional<qint64> expiresIn;
};

// A value that cannot be used does not stop the search: with "soon" at the top level and 5 under
// "tokens", the expiry is 5. Numbers are cut, not rounded, so 7.9 gives 7.
TEST(AuthTokensTest, ReadsTheTokenAnswerLeniently) {
  const TokenCase cases[] = {
      {"top level wins over nested", R"({"token": "top", "tokens": {"accessToken": "inner"}})", "top", "", {}},
      {"only nested", R"({"tokens": {"access_token": "inner", "refresh_token": "r"}})", "inner", "r", {}},
      {"empty text passed over", R"({"accessToken": "", "token": "t"})", "t", "", {}},
      {"numeric token as text", R"({"accessToken": 42})", "42", "", {}},
      {"expiry text with blanks", R"({"expires_in": " 3600 "})", "", "", 3600},
      {"expiry fraction truncated", R"({"expiresIn": 7.9})", "", "", 7},
      {"expiry not a number passed over", R"({"expiresIn": "soon", "tokens": {"expires_in": 5}})", "", "", 5},
      {"expiry boolean", R"({"expiresIn": true})", "", "", 1},
      {"nothing", R"({"user": {}})", "", "", {}},
      {"not an object", R"([1, 2])", "", "", {}},
  };
  for (const auto &c : cases) {
    const AuthTokens tokens = AuthTokens::fromJson(nlohmann::json::parse(c.answer));
    EXPECT_EQ(tokens.accessToken, QString::fromLatin1(c.access)) << c.name;
    EXPECT_EQ(tokens.refreshToken, QString::fromLatin1(c.refresh)) << c.name;
    EXPECT_EQ(tokens.expiresIn, c.expiresIn) << c.name;
  }
  const AuthTokens tokens{QStringLiteral("secret-a"), QString(), std::nullopt};
  // The text form tells only whether each token is present, so printing it does not reveal a
  // token.
  EXPECT_EQ(tokens.toString(), QStringLiteral("AuthTokens(access: true, refresh: false)"));
}

class SessionStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before session, which is constructed from it: members are built in
  // declaration order and destroyed in reverse.
  MemorySecureStore secrets;
  SessionStore session{secrets};
};

// An empty string and nullopt both mean "keep what is stored". The second call replaces a1 with a2
// and leaves r1 alone; the third changes nothing.
TEST_F(SessionStoreTest, EmptyValuesNeverEraseStoredTokens) {
  awaitTask(session.saveTokens(QStringLiteral("a1"), QStringLiteral("r1")));
  awaitTask(session.saveTokens(QStringLiteral("a2"), QString()));
  awaitTask(session.saveTokens(QString(), std::nullopt));
  EXPECT_EQ(awaitTask(session.accessToken()), std::optional<QString>(QStringLiteral("a2")));
  EXPECT_EQ(awaitTask(session.refreshToken()), std::optional<QString>(QStringLiteral("r1")));
}

TEST_F(SessionStoreTest, ASessionNeedsEitherToken) {
  EXPECT_FALSE(awaitTask(session.hasSession()));
  // Written past the session, straight into the store, to get a refresh token without an access
  // token.
  awaitTask(secrets.write(QStringLiteral("auth_refresh_token"), QStringLiteral("r")));
  EXPECT_TRUE(awaitTask(session.hasSession()));
}

TEST_F(SessionStoreTest, ClearEndsTheSessionButKeepsTheDeviceId) {
  auto sink = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::debug, {sink});
  // Creates the device id before the clear, so there is one that could be lost.
  const QString deviceId = awaitTask(session.deviceId());
  awaitTask(session.saveTokens(QStringLiteral("a"), QStringLiteral("r")));
  awaitTask(session.setCurrentUserId(QStringLiteral("u-1")));
  awaitTask(session.clear());
  AppLogger::configure(LogLevel::info, {});

  EXPECT_FALSE(awaitTask(session.hasSession()));
  EXPECT_EQ(awaitTask(session.currentUserId()), std::nullopt);
  // Looks at the raw entries, so a token or user id left behind under its key would show up here.
  EXPECT_EQ(secrets.entries().keys(), QList<QString>{QStringLiteral("device_id")});
  EXPECT_EQ(awaitTask(session.deviceId()), deviceId);
  const auto cleared = sink->find(QStringLiteral("session cleared"), QStringLiteral("session.store"));
  ASSERT_EQ(cleared.size(), 2u);  // debug from the user id, info from clear
  EXPECT_EQ(cleared[0].level, LogLevel::debug);
  EXPECT_EQ(cleared[1].level, LogLevel::info);
}

TEST_F(SessionStoreTest, CurrentUserIdIsCachedAfterTheFirstRead) {
  awaitTask(secrets.write(QStringLiteral("current_user_id"), QStringLiteral("u-7")));
  EXPECT_EQ(awaitTask(session.currentUserId()), std::optional<QString>(QStringLiteral("u-7")));
  // From here on the store cannot deliver the value, so the second answer can only come from the
  // session's own copy.
  secrets.setFailing(true);
  EXPECT_EQ(awaitTask(session.currentUserId()), std::optional<QString>(QStringLiteral("u-7")));
}

// Makes both calls before awaiting either one; awaiting the first straight away would turn this
// into two calls in sequence.
QCoro::Task<QStringList> twoFirstCalls(SessionStore *session) {
  auto a = session->deviceId();
  auto b = session->deviceId();
  QStringList ids;
  ids << co_await std::move(a) << co_await std::move(b);
  co_return ids;
}

TEST_F(SessionStoreTest, ConcurrentFirstCallsCreateOneDeviceId) {
  const QStringList ids = awaitTask(twoFirstCalls(&session));
  ASSERT_EQ(ids.size(), 2);
  EXPECT_EQ(ids[0], ids[1]);
  // One write for two calls: a second generated id would have been stored as well.
  EXPECT_EQ(secrets.writeCount(), 1);
  // The fixed 4 is the UUID version and [89ab] its variant, so this accepts random version 4 ids
  // in lower case only.
  static const QRegularExpression uuidV4(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  EXPECT_TRUE(uuidV4.match(ids[0]).hasMatch()) << ids[0].toStdString();

  // A later start reads the same id back.
  SessionStore nextStart(secrets);
  // The new session object has no memory of the id and must take it from the shared store, without
  // writing again.
  EXPECT_EQ(awaitTask(nextStart.deviceId()), ids[0]);
  EXPECT_EQ(secrets.writeCount(), 1);
}

TEST_F(SessionStoreTest, AFailedDeviceIdWriteKeepsTheIdForThisRun) {
  secrets.setFailing(true);
  const QString id = awaitTask(session.deviceId());
  // 32 hexadecimal digits and 4 hyphens. The repeated call must return the same id although
  // nothing could be stored.
  EXPECT_EQ(id.size(), 36);
  EXPECT_EQ(awaitTask(session.deviceId()), id);
}

}  // namespace
}  // namespace ovra
