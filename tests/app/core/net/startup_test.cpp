/*
 * Drives the Startup helpers against a SessionStore backed by an in-memory secure store, running
 * each coroutine to its end with awaitTask. Loads count themselves through an int owned by the
 * test, so a load that fails still shows that it ran. Order matters in the refresh test: until a
 * user id has been saved, refreshUserData must not start a single load.
 */
#include <gtest/gtest.h>

#include "app/core/net/memory_secure_store.h"
#include "app/core/net/startup.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"

namespace ovra {
namespace {

using testing::awaitTask;

QCoro::Task<> succeedCounting(int *count) {
  ++*count;
  co_return;
}

// The count goes up before the throw, so a failed load is counted too. The unreachable co_return
// makes this a coroutine, which puts the exception in the task instead of letting it leave the
// call.
QCoro::Task<> failCounting(int *count) {
  ++*count;
  throw std::runtime_error("load failed");
  co_return;
}

class StartupTest : public ::testing::Test {
 protected:
  // Must stay above session, which is built from it and has to be destroyed first.
  MemorySecureStore secrets;
  SessionStore session{secrets};
};

TEST_F(StartupTest, RefreshUserDataRunsEveryLoadAndIgnoresFailures) {
  int runs = 0;
  const std::vector<Startup::Load> loads{
      [&runs] { return succeedCounting(&runs); },
      [&runs] { return failCounting(&runs); },
      []() -> QCoro::Task<> { throw std::runtime_error("cannot even start"); },
      [&runs] { return succeedCounting(&runs); },
  };
  awaitTask(Startup::refreshUserData(session, loads));
  EXPECT_EQ(runs, 0);  // no current user: nothing is asked

  awaitTask(session.setCurrentUserId(QStringLiteral("u-1")));
  awaitTask(Startup::refreshUserData(session, loads));
  // The third load contains no co_return, so it throws from the call itself, and the one after it
  // must still run: 1 + 1 + 0 + 1 = 3.
  EXPECT_EQ(runs, 3);

  int reports = 0;
  awaitTask(Startup::reportAppLaunch(session, [&reports] { return failCounting(&reports); }));
  EXPECT_EQ(reports, 1);
}

class FakeSnapshots final : public AccountSnapshotWriter {
 public:
  QCoro::Task<> saveAccountSnapshot(nlohmann::json answer) override {
    saved.push_back(answer);
    co_return;
  }
  std::vector<nlohmann::json> saved;
};

TEST_F(StartupTest, SaveSessionStoresTokensUserAndSnapshot) {
  FakeSnapshots snapshots;
  awaitTask(session.saveTokens(QStringLiteral("old-a"), QStringLiteral("old-r")));
  const auto answer = nlohmann::json::parse(R"({"accessToken": "new-a", "user": {"id": 42, "nickname": "n"}})");
  // The answer carries a numeric id and no refresh token: 42 must come back as text, and old-r
  // must survive while old-a is replaced.
  EXPECT_EQ(awaitTask(Startup::saveSession(answer, session, snapshots)), QStringLiteral("42"));
  EXPECT_EQ(awaitTask(session.accessToken()), std::optional<QString>(QStringLiteral("new-a")));
  EXPECT_EQ(awaitTask(session.refreshToken()), std::optional<QString>(QStringLiteral("old-r")));
  EXPECT_EQ(awaitTask(session.currentUserId()), std::optional<QString>(QStringLiteral("42")));
  ASSERT_EQ(snapshots.saved.size(), 1u);
}

QCoro::Task<bool> probeAnswer(bool value) { co_return value; }

TEST_F(StartupTest, HasSessionSafelyTurnsAFailedProbeIntoNone) {
  EXPECT_EQ(awaitTask(Startup::hasSessionSafely([] { return probeAnswer(true); })), std::optional<bool>(true));
  EXPECT_EQ(awaitTask(Startup::hasSessionSafely([]() -> QCoro::Task<bool> { throw std::runtime_error("x"); })),
            std::nullopt);
}

}  // namespace
}  // namespace ovra
