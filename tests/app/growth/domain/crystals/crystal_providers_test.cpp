/*
 * Runs the welfare overview and crystal wallet providers in a container whose requests go to a
 * scripted service. One test lets each of the overview's four requests fail in turn, and the other
 * changes the balance on the service and follows a refresh through two listened providers. The
 * fixture installs its own entitlement keeper, which collects each statement handed over, so a
 * test can tell whether a load got as far as keeping one.
 */
#include "app/growth/domain/crystals/crystal_providers.h"

#include "app/growth/growth_test_fixture.h"

namespace ovra {
namespace {

using growthtest::awaitTask;
using growthtest::FakeReply;

class CrystalProvidersTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    welfareEntitlementKeeper() = [this](ServiceContainer &, nlohmann::json statement) -> QCoro::Task<void> {
      kept.push_back(std::move(statement));
      co_return;
    };
  }
  void TearDown() override {
    // The keeper captures this, so it is emptied before the fixture goes away.
    welfareEntitlementKeeper() = {};
    ServiceFixture::TearDown();
  }
  std::vector<nlohmann::json> kept;
};

TEST_F(CrystalProvidersTest, OneFailedOverviewRequestFailsTheOverviewAndKeepsNothing) {
  service.state().entitlement = {{"accelerationCards", 2}, {"packCapacityBytes", "1024"}};
  for (const char *path :
       {"/user/entitlement", "/user/entitlement/summary", "/speed-stone/balance", "/speed-stone/rules"}) {
    SCOPED_TRACE(path);
    kept.clear();
    service.clearReceived();
    service.script("GET", QString::fromLatin1(path),
                   FakeReply::json(403, {{"message", "no"}, {"code", "FORBIDDEN_X"}}));
    auto container = makeContainer();
    EXPECT_TRUE(failureOf(container->future(welfareOverviewProvider)));
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(service.received().size(), 4);  // the other three were still asked
  }
  // Each scripted 403 served one request, so this new container gets ordinary answers to all four.
  auto container = makeContainer();
  const WelfareOverview overview = awaitTask(container->future(welfareOverviewProvider));
  ASSERT_EQ(kept.size(), 1u);
  // The keeper receives the raw JSON, while the overview carries the parsed value.
  EXPECT_EQ(kept[0]["accelerationCards"], 2);
  EXPECT_EQ(overview.entitlement.accelerationCards, 2);
  EXPECT_EQ(overview.balance, 128);
  EXPECT_EQ(overview.products.size(), 5u);
  EXPECT_EQ(overview.signInChest, 50);
}

TEST_F(CrystalProvidersTest, RefreshingTheWalletReloadsWhatIsWatched) {
  auto container = makeContainer();
  // The returned subscriptions are held to the end, which keeps both providers watched.
  auto watchBalance = container->listen(crystalBalanceProvider, [](const AsyncValue<SpeedStoneBalance> &) {});
  auto watchNumber = container->listen(crystalBalanceNumberProvider, [](const AsyncValue<int> &) {});
  EXPECT_EQ(awaitTask(container->future(crystalBalanceNumberProvider)), 128);
  awaitTask(container->future(crystalBalanceProvider));
  service.state().growth["balance"]["balance"] = 200;
  refreshCrystalWallet(*container);
  EXPECT_TRUE(container->read(crystalBalanceProvider).isReloading());
  // During the reload the old 128 stays readable although the service already holds 200.
  EXPECT_EQ(container->read(crystalBalanceProvider).previousOrNull()->balance, 128);
  EXPECT_EQ(awaitTask(container->future(crystalBalanceNumberProvider)), 200);
  EXPECT_EQ(awaitTask(container->future(crystalBalanceProvider)).balance, 200);
  // Each of the two providers asks once at first and once after the refresh: 2 + 2 = 4.
  EXPECT_EQ(service.count("GET", QStringLiteral("/speed-stone/balance")), 4);
}

}  // namespace
}  // namespace ovra
