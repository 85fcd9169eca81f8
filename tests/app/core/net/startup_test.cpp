#include <gtest/gtest.h>

#include "app/core/net/memory_secure_store.h"
#include "app/core/net/startup.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"

namespace ovra {
namespace {

using testing::awaitTask;

QCoro::Task<> succeedCounting(int *count)
{
  ++*count;
  co_return;
}

QCoro::Task<> failCounting(int *count)
{
  ++*count;
  throw std::runtime_error("load failed");
  co_return;
}

class StartupTest : public ::testing::Test
{
protected:
  MemorySecureStore secrets;
  SessionStore session{secrets};
};

TEST_F(StartupTest, RefreshUserDataRunsEveryLoadAndIgnoresFailures)
{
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
  EXPECT_EQ(runs, 3);

  int reports = 0;
  awaitTask(Startup::reportAppLaunch(session, [&reports] { return failCounting(&reports); }));
  EXPECT_EQ(reports, 1);
}

class FakeSnapshots final : public AccountSnapshotWriter
{
public:
  QCoro::Task<> saveAccountSnapshot(nlohmann::json answer) override
  {
    saved.push_back(answer);
    co_return;
  }
  std::vector<nlohmann::json> saved;
};

TEST_F(StartupTest, SaveSessionStoresTokensUserAndSnapshot)
{
  FakeSnapshots snapshots;
  awaitTask(session.saveTokens(QStringLiteral("old-a"), QStringLiteral("old-r")));
  const auto answer = nlohmann::json::parse(R"({"accessToken": "new-a", "user": {"id": 42, "nickname": "n"}})");
  EXPECT_EQ(awaitTask(Startup::saveSession(answer, session, snapshots)), QStringLiteral("42"));
  EXPECT_EQ(awaitTask(session.accessToken()), std::optional<QString>(QStringLiteral("new-a")));
  EXPECT_EQ(awaitTask(session.refreshToken()), std::optional<QString>(QStringLiteral("old-r")));
  EXPECT_EQ(awaitTask(session.currentUserId()), std::optional<QString>(QStringLiteral("42")));
  ASSERT_EQ(snapshots.saved.size(), 1u);
}

class FakeEntitlementHolder final : public ServerEntitlementWait
{
public:
  bool holdsEntitlement() const override { return holds; }
  bool gaveUpWaiting() const override { return gaveUp; }
  void markGaveUpWaiting() override { gaveUp = true; }
  void onFirstEntitlement(std::function<void()> callback) override { arrival = std::move(callback); }

  bool holds = false;
  bool gaveUp = false;
  std::function<void()> arrival;
};

QCoro::Task<bool> probeAnswer(bool value)
{
  co_return value;
}

TEST_F(StartupTest, EntitlementWaitEndsOnArrivalOrAfterThreeSeconds)
{
  testing::FakeClock clock;
  FakeEntitlementHolder holder;

  // No session: no wait at all.
  auto noSession = Startup::awaitServerEntitlementAtStart(holder, [] { return probeAnswer(false); }, clock);
  awaitTask(std::move(noSession));
  EXPECT_FALSE(holder.gaveUp);

  // The entitlement arrives after two seconds.
  bool done = false;
  auto arrives = [](FakeEntitlementHolder *h, testing::FakeClock *c, bool *finished) -> QCoro::Task<> {
    co_await Startup::awaitServerEntitlementAtStart(*h, [] { return probeAnswer(true); }, *c);
    *finished = true;
  }(&holder, &clock, &done);
  clock.advance(std::chrono::seconds(2));
  ASSERT_TRUE(holder.arrival);
  holder.arrival();
  awaitTask(std::move(arrives));
  EXPECT_TRUE(done);
  EXPECT_FALSE(holder.gaveUp);

  // Nothing arrives: after three seconds the holder is marked, and later waits return at once.
  holder.arrival = nullptr;
  auto timesOut = Startup::awaitServerEntitlementAtStart(holder, [] { return probeAnswer(true); }, clock);
  clock.advance(std::chrono::milliseconds(2999));
  EXPECT_FALSE(holder.gaveUp);
  clock.advance(std::chrono::milliseconds(1));
  awaitTask(std::move(timesOut));
  EXPECT_TRUE(holder.gaveUp);

  int probes = 0;
  awaitTask(Startup::awaitServerEntitlementAtStart(holder, [&probes] { ++probes; return probeAnswer(true); }, clock));
  EXPECT_EQ(probes, 0);
}

TEST_F(StartupTest, HasSessionSafelyTurnsAFailedProbeIntoNone)
{
  EXPECT_EQ(awaitTask(Startup::hasSessionSafely([] { return probeAnswer(true); })), std::optional<bool>(true));
  EXPECT_EQ(awaitTask(Startup::hasSessionSafely([]() -> QCoro::Task<bool> { throw std::runtime_error("x"); })),
            std::nullopt);
}

}  // namespace
}  // namespace ovra
