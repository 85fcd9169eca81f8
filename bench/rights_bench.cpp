// The entitlements the scheduler and the import ask for on every decision: computed afresh over a real
// SQLite file holding 200 packs, answered from the 15-second cache, and the usage sum of a full page of
// resources.

#include "app/account/domain/rights/capacity_service.h"
#include "app/account/domain/rights/membership_service.h"
#include "app/core/app_logger.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/session_store.h"
#include "app/data/app_database.h"
#include "app/resources/domain/store/resource.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The application object lives on the heap behind a static pointer and is not deleted, so the
// benchmarks that call this share one instance. Qt keeps references to argc and argv, which is why
// they are static as well.
QCoreApplication &rightsBenchApp() {
  static int argc = 1;
  static char name[] = "rights_bench";
  static char *argv[] = {name, nullptr};
  static QCoreApplication *app = new QCoreApplication(argc, argv);
  return *app;
}

// Member order matters: dir exists before database opens a file in it, and secrets before session
// is built from it. Destruction runs in reverse, so clock outlives the service that holds its
// address.
struct RightsStack {
  RightsStack() : database(ovra::testing::awaitTask(ovra::db::AppDatabase::open(dir.path()))) {
    ovra::AppLogger::configure(ovra::LogLevel::warning, {});
    ovra::testing::awaitTask(session->saveTokens(QStringLiteral("token"), std::nullopt));
    ovra::testing::awaitTask(session->setCurrentUserId(QStringLiteral("bench-user")));
    // The reader owns a share of the session and looks up the user id at each call, so the id is
    // stored before anything uses it.
    ovra::CurrentUserIdReader userId = [s = session]() { return s->currentUserId(); };
    repository = std::make_shared<ovra::MembershipRepository>(database->membershipDao(), userId, clock);
    holder = std::make_shared<ovra::ServerEntitlementHolder>(userId);
    holder->giveUpWaiting();  // measured without the start-up wait for a first statement
    std::vector<ovra::CapacityPack> packs;
    const QDateTime now = clock.nowUtc();
    for (int i = 0; i < 200; ++i) {
      ovra::CapacityPack pack;
      pack.id = QStringLiteral("pack-%1").arg(i);
      pack.capacityBytes = qint64(1) << 30;
      pack.startAt = now.addDays(-30);
      // Odd packs run for another 30 days and even ones ended three days ago: pack-0 is past its
      // date, pack-1 is not, 100 of each.
      pack.expireAt = now.addDays(i % 2 ? 30 : -3);
      packs.push_back(pack);
    }
    ovra::testing::awaitTask(repository->saveCapacityPacks(std::move(packs)));
    ovra::MembershipService::Sources sources;
    sources.repository = repository;
    sources.config = [] { return ovra::RemoteConfig::bundled(); };
    sources.holder = holder;
    sources.clock = &clock;
    membership = std::make_shared<ovra::MembershipService>(std::move(sources));
  }

  QTemporaryDir dir;
  ovra::testing::FakeClock clock;
  ovra::MemorySecureStore secrets;
  std::shared_ptr<ovra::SessionStore> session = std::make_shared<ovra::SessionStore>(secrets);
  std::shared_ptr<ovra::db::AppDatabase> database;
  std::shared_ptr<ovra::MembershipRepository> repository;
  std::shared_ptr<ovra::ServerEntitlementHolder> holder;
  std::shared_ptr<ovra::MembershipService> membership;
};

void BM_FreshEntitlements200Packs(benchmark::State &state) {
  rightsBenchApp();
  RightsStack stack;
  for (auto _ : state) {
    // Without this, later iterations could be answered from the cache and the figure would no
    // longer be for a fresh computation.
    stack.membership->invalidateEntitlementsCache();
    const auto result = ovra::testing::awaitTask(stack.membership->computeEntitlements());
    // The check expects all 200 packs to count at 1 GiB each, including the 100 with a past end
    // date. The total, 214,748,364,800 bytes, needs 64 bits.
    if (result.isFailure() || result.value().packCapacityBytes != 200 * (qint64(1) << 30))
      state.SkipWithError("unexpected entitlements");
  }
}
BENCHMARK(BM_FreshEntitlements200Packs)->Unit(benchmark::kMicrosecond);

void BM_CachedPlainEntitlements(benchmark::State &state) {
  rightsBenchApp();
  RightsStack stack;
  // An untimed first call fills the cache, keeping the full computation out of the loop.
  ovra::testing::awaitTask(stack.membership->computeEntitlements());
  for (auto _ : state) {
    const auto result = ovra::testing::awaitTask(stack.membership->computeEntitlements());
    benchmark::DoNotOptimize(result.isSuccess());
  }
}
BENCHMARK(BM_CachedPlainEntitlements)->Unit(benchmark::kMicrosecond);

void BM_UsageOf1000Resources(benchmark::State &state) {
  std::vector<ovra::Resource> resources(1000);
  for (int i = 0; i < 1000; ++i) {
    // Hashes are 40 hex digits padded with zeros, and the last 100 repeat the first 100: resource
    // 905 gets the hash of resource 5, but a size of 905 MiB instead of 5.
    resources[i].infoHash = QStringLiteral("%1").arg(i % 900, 40, 16, QLatin1Char('0'));
    resources[i].totalSize = qint64(i) << 20;
  }
  const ovra::CapacityService capacity;
  // The conversion by storedSizesOf is inside the loop, so its cost is part of the result.
  for (auto _ : state) benchmark::DoNotOptimize(capacity.computeUsage(ovra::storedSizesOf(resources)));
}
BENCHMARK(BM_UsageOf1000Resources)->Unit(benchmark::kMicrosecond);

}  // namespace
