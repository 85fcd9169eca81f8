/*
 * Builds the service graph that the rights tests share and gives them short ways to drive it.
 * SetUp goes from the configuration store through repository and holder to the membership service
 * and the server sync, each built from the ones before it. Sync and membership service share one
 * holder, and its changed signal drops the service's cached answer. Helpers sign a user in, set
 * the service's statement or the configuration, build records, and run a computation to its end.
 */
#pragma once

#include "app/account/domain/rights/entitlement_start_wait.h"
#include "app/account/domain/rights/membership_service.h"
#include "app/account/domain/rights/server_sync.h"
#include "app/core/capturing_log_sink.h"
#include "app/core/config/config_service.h"
#include "app/data/dao_config_cache_store.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/service_stack.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::rights_test {

inline constexpr qint64 kTiB = qint64(1) << 40;

// The rights services wired as the container wires them, over a real SQLite file, the fake service on a
// real socket, secrets in memory and virtual time; every log record is captured.
class RightsFixture : public testing::ServiceStack {
 protected:
  void SetUp() override {
    ServiceStack::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // code below would go on with parts that may not have been created.
    if (HasFatalFailure()) return;
    openDatabase();
    cache = std::make_unique<DaoConfigCacheStore>(database->configsDao());
    configRepository = std::make_unique<ConfigRepository>(ConfigApi(*client), *cache, clock);
    config = std::make_shared<ConfigService>(*configRepository);
    // Asks the session store at each call, so a test can sign in after SetUp and the repository
    // and holder see the new user without being rebuilt.
    CurrentUserIdReader userId = [s = sessionStore]() { return s->currentUserId(); };
    repository = std::make_shared<MembershipRepository>(database->membershipDao(), userId, clock);
    holder = std::make_shared<ServerEntitlementHolder>(userId);
    MembershipService::Sources sources;
    sources.repository = repository;
    // Reads the configuration anew each time, so useConfig affects the next computation.
    sources.config = [c = config] { return c->current(); };
    sources.holder = holder;
    // Holder and clock are looked up through `this` when the wait starts, so the fixture must
    // outlive any computation still running.
    sources.awaitServerEntitlementAtStart = [this]() -> QCoro::Task<void> {
      SafeSessionProbe probe = [s = sessionStore]() -> QCoro::Task<std::optional<bool>> { return probeOf(s); };
      return awaitServerEntitlementAtStart(holder, std::move(probe), clock);
    };
    sources.clock = &clock;
    membership = std::make_shared<MembershipService>(std::move(sources));
    // Weak, as the container wires it: the holder keeping the service alive would close a cycle (the
    // service holds the holder), and neither would ever be freed.
    QObject::connect(holder.get(), &ServerEntitlementHolder::changed, holder.get(),
                     [m = std::weak_ptr<MembershipService>(membership)] {
                       if (auto service = m.lock()) service->invalidateEntitlementsCache();
                     });
    ServerSync::Parts parts;
    parts.config = config;
    parts.steps = std::make_shared<ServerSyncSteps>(session, DeviceApi(*client), QStringLiteral("1.2.0+5"));
    parts.api = std::make_shared<EntitlementApi>(*client);
    parts.session = sessionStore;
    parts.membership = membership;
    parts.holder = holder;
    parts.clock = &clock;
    sync = std::make_unique<ServerSync>(std::move(parts));
  }
  // The client's own time-outs, and no refresh on a 401.
  std::chrono::milliseconds requestTimeout() const override { return std::chrono::milliseconds(0); }
  SessionRefreshBridge *refreshBridge() override { return nullptr; }

  // The store is taken by value, so the coroutine's frame keeps it alive while hasSession is
  // pending. The lambda that calls this may be gone by then.
  static QCoro::Task<std::optional<bool>> probeOf(std::shared_ptr<SessionStore> store) {
    const bool stored = co_await store->hasSession();
    co_return stored;
  }

  // Signs `userId` in on both sides: the service issues tokens for that account, the app stores them.
  void signIn(const QString &userId = QStringLiteral("u-1")) {
    // Must be set before the base call, so that the service issues tokens for this account. The
    // call is qualified because this method hides the base's; unqualified, it would call itself
    // without end.
    service.state().sessionUserId = userId;
    ServiceStack::signIn(userId);
  }
  // The statement the service answers for the signed-in account.
  void serveStatement(const nlohmann::json &statement) {
    // Stored under the account set by signIn, so call that first; after a change of user the
    // statement must be served again.
    service.state().accounts[service.state().sessionUserId.toStdString()]["entitlement"] = statement;
  }
  // Applies values directly, without a request to the service.
  void useConfig(const nlohmann::json &values) {
    config->apply(RemoteConfig::fromResponse(nlohmann::json{{"schemaVersion", 2}, {"values", values}}, clock));
  }

  QDateTime now() const { return clock.nowUtc(); }
  // The owner is u-1 whoever is signed in, and an empty end means no expiry. Tests that save
  // several memberships pass their own ids.
  Membership vipUntil(const std::optional<QDateTime> &end, const QString &id = QStringLiteral("m-1")) {
    Membership m;
    m.id = id;
    m.userId = QStringLiteral("u-1");
    m.tier = MembershipTier::vip;
    m.status = MembershipStatus::active;
    m.source = MembershipSource::purchase;
    m.expireAt = end;
    return m;
  }
  // Leaves owner and status at their defaults; the repository fills in the owner on saving.
  CapacityPack pack(const QString &id, qint64 bytes, const QDateTime &start, const QDateTime &end) {
    CapacityPack p;
    p.id = id;
    p.capacityBytes = bytes;
    p.startAt = start;
    p.expireAt = end;
    return p;
  }

  Entitlements compute(EntitlementRequest request = {}) {
    // A request without grants and without a synced flag counts as plain and goes to the overload
    // without arguments, since that is the call whose answer is cached. Passing the empty request
    // on instead would make the cache tests meaningless.
    const bool plain = !request.rewardGrants && !request.synced;
    QCoro::Task<Result<Entitlements>> task;
    if (plain)
      task = membership->computeEntitlements();
    else
      task = membership->computeEntitlements(std::move(request));
    const Result<Entitlements> result = testing::awaitTask(std::move(task));
    // Records a failure but does not stop the test: the caller then gets default Entitlements, so
    // later mismatches may merely follow from this one.
    EXPECT_TRUE(result.isSuccess()) << (result.isFailure() ? result.error()->message().toStdString() : "");
    return result.valueOrNull().value_or(Entitlements{});
  }

  // Counts requests the service received, so a test can tell a fetched statement from one already
  // held.
  int statementRequests() const { return service.count("GET", QStringLiteral("/user/entitlement")); }

  // Members are destroyed in reverse order: the sync goes first, then the services it was built
  // from, and the clock they were given goes last. Keep a new member below whatever it is built
  // from.
  testing::FakeClock clock;
  std::unique_ptr<DaoConfigCacheStore> cache;
  std::unique_ptr<ConfigRepository> configRepository;
  std::shared_ptr<ConfigService> config;
  std::shared_ptr<MembershipRepository> repository;
  std::shared_ptr<ServerEntitlementHolder> holder;
  std::shared_ptr<MembershipService> membership;
  std::unique_ptr<ServerSync> sync;
};

}  // namespace ovra::rights_test
