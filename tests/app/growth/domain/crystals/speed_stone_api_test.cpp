/*
 * Checks the speed stone calls from both ends: the requests they put on the wire, as recorded by
 * the test service, and the records or errors they make of its answers. Most answers come from the
 * service's own state, so a purchase made in one call shows in a later balance. Where an odd or
 * failing answer is needed, a scripted reply takes the place of the next ordinary one.
 */
#include "app/growth/domain/crystals/speed_stone_api.h"
#include "app/growth/domain/crystals/speed_stone_error_message.h"
#include "app/growth/growth_test_fixture.h"

namespace ovra {
namespace {

using growthtest::awaitTask;
using growthtest::FakeReply;

class SpeedStoneApiTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    api = std::make_unique<SpeedStoneApi>(*client);
  }
  std::unique_ptr<SpeedStoneApi> api;
};

TEST_F(SpeedStoneApiTest, ExchangeSendsRequestIdOnlyWhenGivenAndRepeatsAreDuplicates) {
  auto first = awaitTask(api->exchange(QStringLiteral("acc_3"), QString()));
  EXPECT_EQ(first.productName, QStringLiteral("加速卡 ×3"));
  // An empty request id leaves the key out of the body altogether.
  EXPECT_EQ(service.received(QStringLiteral("/speed-stone/exchange")).last().json(),
            (nlohmann::json{{"productCode", "acc_3"}}));

  const QString id = QStringLiteral("req-1");
  EXPECT_FALSE(awaitTask(api->exchange(QStringLiteral("acc_3"), id)).duplicate);
  // Comparing raw bytes also fixes the key order and the absence of spaces.
  EXPECT_EQ(service.received(QStringLiteral("/speed-stone/exchange")).last().body,
            QByteArray(R"({"productCode":"acc_3","requestId":"req-1"})"));
  EXPECT_TRUE(awaitTask(api->exchange(QStringLiteral("acc_3"), id)).duplicate);
  // Of three purchases of the same product only two are charged, 30 each: 128 - 2 × 30 = 68. The
  // repeated id costs nothing.
  EXPECT_EQ(awaitTask(api->balance()).balance, 128 - 60);
}

TEST_F(SpeedStoneApiTest, ListsAskForTheirLimitsAndToleratePoorAnswers) {
  EXPECT_FALSE(awaitTask(api->transactions()).empty());
  awaitTask(api->transactions(200));
  awaitTask(api->exchangeOrders());
  QStringList limits;
  // Sections 0 to 2 are the empty text before the first slash and two leading segments, so
  // /a/b/speed-stone/transactions becomes speed-stone/transactions.
  for (const auto &request : service.received())
    limits << request.path.section(u'/', 3, -1) + u'=' + request.query.queryItemValue(QStringLiteral("limit"));
  // Calls without an argument show the default limits, 50 for transactions and 200 for orders.
  EXPECT_EQ(limits,
            (QStringList{QStringLiteral("speed-stone/transactions=50"), QStringLiteral("speed-stone/transactions=200"),
                         QStringLiteral("speed-stone/exchange/orders=200")}));

  service.script("GET", "/speed-stone/transactions", FakeReply::json(200, {{"items", {{"amount", 1}}}}));
  EXPECT_TRUE(awaitTask(api->transactions()).empty());  // "items" as an object is no list
  service.script("GET", "/speed-stone/exchange/orders",
                 FakeReply::json(200, {{"items", nlohmann::json::array({3, {{"cost", 9}}})}}));
  const auto orders = awaitTask(api->exchangeOrders());
  // The bare 3 is skipped, while an object holding nothing but a cost still becomes an order.
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].cost, 9);
}

TEST_F(SpeedStoneApiTest, DailyCardClaimPostsAnEmptyObjectAndReadsCardsOnce) {
  const DailyCardClaim first = awaitTask(api->claimDailyAccelerationCards());
  EXPECT_EQ(first.granted, 1);
  EXPECT_GE(first.cards, 1);  // the granted card is counted in the holding the answer reads back
  EXPECT_EQ(service.received(QStringLiteral("/speed-stone/accelerate/daily-claim")).last().body, QByteArray("{}"));
  const DailyCardClaim again = awaitTask(api->claimDailyAccelerationCards());
  // A repeated claim is an ordinary answer with nothing granted, not an error, and the holding
  // stays the same.
  EXPECT_EQ(again.granted, 0);
  EXPECT_EQ(again.cards, first.cards);
}

TEST_F(SpeedStoneApiTest, ServiceFailuresRaiseWithTheirCrystalText) {
  // A balance of 1 is below the price, so the service itself refuses the exchange.
  service.state().growth["balance"] = {{"balance", 1}};
  const AppErrorPtr poor = failureOf(api->exchange(QStringLiteral("vip_7"), QStringLiteral("r")));
  ASSERT_TRUE(poor);
  EXPECT_EQ(speedStoneErrorMessage(poor), QStringLiteral("极速晶石不足，先去做任务或看广告攒一些"));

  service.script("GET", "/user/entitlement/summary", FakeReply::json(503, {{"message", "down"}}));
  EXPECT_TRUE(failureOf(fetchEntitlementSummary(*client)));
  // The 503 was used up by the call before, so the same request now succeeds.
  const auto summary = awaitTask(fetchEntitlementSummary(*client));
  EXPECT_EQ(summary.concurrent, 3);
  EXPECT_EQ(summary.sources, QStringList{QStringLiteral("SPEED_STONE")});
}

}  // namespace
}  // namespace ovra
