/*
 * Runs speed stone exchanges and the records menu against a fake HTTP service and checks what the
 * user sees and what was sent. An exchange goes from the page state to a confirm callback, then to
 * the service, and comes back as a toast and, on success, as fresh reads. The callbacks write into
 * fields of the fixture, so a test compares those with the requests the service received. The
 * records menu needs no page state: it is built straight on the API object and tested through its
 * child widgets. Much of this arrives through the event loop, so tests wait before they count.
 */
#include "app/growth/domain/crystals/crystal_providers.h"
#include "app/growth/domain/crystals/speed_stone_api.h"
#include "app/growth/ui/crystals/benefits_page_state.h"
#include "app/growth/ui/crystals/crystal_records_sheet.h"

#include "app/growth/growth_test_fixture.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/pager_bar.h"

#include <QRegularExpression>
#include <QToolButton>

namespace ovra {
namespace {

using growthtest::awaitTask;
using growthtest::FakeReply;

class BenefitsExchangeTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    // The hook is global and is set before the container is made. This replacement finishes at
    // once, so no work of its own adds requests to the counts.
    welfareEntitlementKeeper() = [](ServiceContainer &, nlohmann::json) -> QCoro::Task<void> { co_return; };
    container = makeContainer();
    state = std::make_unique<BenefitsPageState>(
        *container,
        [this](BenefitProduct product) -> QCoro::Task<bool> {
          // The question is recorded before it is answered, so a declined exchange can be told
          // from one that was never asked about.
          asked << product.code;
          co_return confirmAnswer;
        },
        [this](const QString &message, AppNoticeKind tone) {
          toasts.push_back({message, tone});
        });
  }
  void TearDown() override {
    // The state was built on the container, so it has to go first.
    state.reset();
    container.reset();
    // The hook outlives the fixture, so it is emptied here, or later tests in the same process
    // would run with the replacement.
    welfareEntitlementKeeper() = {};
    ServiceFixture::TearDown();
  }
  // Static, so that a coroutine lambda without captures can call it too. The name is read as UTF-8
  // because the tests pass Chinese names.
  static BenefitProduct product(const char *code, const char *name) {
    BenefitProduct p;
    p.code = QString::fromLatin1(code);
    p.name = QString::fromUtf8(name);
    p.scene = QStringLiteral("ACCELERATE");
    return p;
  }
  int exchanges() const { return service.count("POST", QStringLiteral("/speed-stone/exchange")); }
  // Counts GET requests to any path since the last clearReceived, which is enough to tell whether
  // the page loaded again.
  int reads() const {
    int n = 0;
    for (const auto &request : service.received()) n += request.method == "GET" ? 1 : 0;
    return n;
  }

  std::unique_ptr<ServiceContainer> container;
  std::unique_ptr<BenefitsPageState> state;
  bool confirmAnswer = true;
  QStringList asked;
  std::vector<std::pair<QString, AppNoticeKind>> toasts;
};

// Each outcome's toast and tone, and whether the page reads its values again afterwards.
TEST_F(BenefitsExchangeTest, EachOutcomeHasItsToastAndOnlySuccessReloads) {
  // One row per outcome. The rows share one service and run in order, so what a row changes there
  // is still in place for the rows after it.
  struct Case {
    const char *name;
    bool confirm;
    std::function<void(testing::FakeService &)> prepare;
    QString toast;  // empty: none
    AppNoticeKind tone;
    int exchangesSent;
    bool reloads;
  };
  const std::vector<Case> cases = {
      {"cancelled", false, [](testing::FakeService &) {}, QString(), AppNoticeKind::info, 0, false},
      {"fresh", true, [](testing::FakeService &) {}, QStringLiteral("兑换成功：加速卡 ×3"), AppNoticeKind::success, 1,
       true},
      {"duplicate", true,
       [](testing::FakeService &s) {
         // This reply has to be used up by its own row: the next row posts to the same path and
         // expects the service to judge the balance itself.
         s.script("POST", "/speed-stone/exchange",
                  FakeReply::json(200, {{"productName", "加速卡 ×3"}, {"cost", 60}, {"duplicate", true}}));
       },
       QStringLiteral("该兑换已到账：加速卡 ×3"), AppNoticeKind::success, 1, true},
      {"insufficient", true,
       [](testing::FakeService &s) {
         // The balance stays at zero from here on, so a row that needs stones has to come before
         // this one.
         s.state().growth["balance"] = {{"balance", 0}};
       },
       QStringLiteral("极速晶石不足，先去做任务或看广告攒一些"), AppNoticeKind::error, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    toasts.clear();
    asked.clear();
    confirmAnswer = c.confirm;
    c.prepare(service);
    // Cleared after prepare and before the exchange, so the counts below belong to this row alone.
    service.clearReceived();
    awaitTask(state->exchangeProduct(product("acc_3", "加速卡 ×3")));
    // The condition never holds, so this is a plain wait of 100 ms. It gives reads that follow a
    // success time to arrive, and would also let an unwanted read show up after a failure.
    growthtest::waitUntil([] { return false; }, 100);
    EXPECT_EQ(asked, QStringList{QStringLiteral("acc_3")});
    EXPECT_EQ(exchanges(), c.exchangesSent);
    // The running mark has to be gone after a refusal or a cancel as well, or the page would stay
    // blocked for further exchanges.
    EXPECT_FALSE(state->exchangingCode().has_value());
    if (c.toast.isEmpty()) {
      EXPECT_TRUE(toasts.empty());
    } else {
      // Fatal, because the next lines index the first toast.
      ASSERT_EQ(toasts.size(), 1u);
      EXPECT_EQ(toasts[0].first, c.toast);
      EXPECT_EQ(toasts[0].second, c.tone);
    }
    EXPECT_EQ(reads() > 0, c.reloads) << reads();
  }
  // Every confirmed attempt carries a new version-4 request id.
  const auto sent = service.received(QStringLiteral("/speed-stone/exchange"));
  // The log was cleared at the start of each row, so what is left is the one request of the last
  // row, sent although the balance was too low.
  ASSERT_EQ(sent.size(), 1);
  // A missing id becomes an empty string, which fails the pattern below instead of throwing here.
  const QString id = QString::fromStdString(sent[0].json().value("requestId", std::string()));
  // In a UUID the 4 that opens the third group is the version, and the 8, 9, a or b that opens the
  // fourth is the variant.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
          .match(id)
          .hasMatch())
      << id.toStdString();
}

// While one exchange runs another product asks nothing and sends nothing; a state gone during the request
// shows no toast.
TEST_F(BenefitsExchangeTest, OneExchangeAtATimeAndNoToastAfterThePageWent) {
  // The delay of 300 ms keeps the first exchange in flight while the second one is tried.
  service.script("POST", "/speed-stone/exchange",
                 FakeReply::json(200, {{"productName", "加速卡 ×3"}, {"cost", 60}}).delayed(300));
  bool firstDone = false;
  // State and flag are passed as parameters because a coroutine copies those into its frame.
  // Captures would live in the lambda object, which is gone at the end of this statement while the
  // coroutine still runs.
  spawnGuarded([](BenefitsPageState *s, bool *done) -> QCoro::Task<void> {
    co_await s->exchangeProduct(product("acc_3", "加速卡 ×3"));
    *done = true;
  }(state.get(), &firstDone));
  // The second call must not start before the first has marked itself as running, since that mark
  // is what turns it away.
  ASSERT_TRUE(growthtest::waitUntil([&] { return state->exchangingCode().has_value(); }));
  awaitTask(state->exchangeProduct(product("conc_1", "并发 +1")));
  EXPECT_EQ(asked, QStringList{QStringLiteral("acc_3")});
  ASSERT_TRUE(growthtest::waitUntil([&] { return firstDone; }));
  EXPECT_EQ(exchanges(), 1);

  toasts.clear();
  service.script("POST", "/speed-stone/exchange",
                 FakeReply::json(200, {{"productName", "加速卡 ×3"}, {"cost", 60}}).delayed(200));
  spawnGuarded(state->exchangeProduct(product("acc_3", "加速卡 ×3")));
  ASSERT_TRUE(growthtest::waitUntil([&] { return state->exchangingCode().has_value(); }));
  // The state goes while its own exchange is still waiting for the delayed reply.
  state.reset();
  // The log is not cleared in this test, so 2 is one request from the first half plus this one,
  // which reaches the service although its page is gone.
  ASSERT_TRUE(growthtest::waitUntil([&] { return exchanges() == 2; }));
  // 400 ms outlasts the reply's delay of 200 ms, so a toast caused by the reply would have been
  // recorded by now.
  growthtest::waitUntil([] { return false; }, 400);
  EXPECT_TRUE(toasts.empty());
}

class CrystalRecordsTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    api = std::make_shared<SpeedStoneApi>(*client);
  }
  // The rows the menu shows now (old content waits for its deferred delete).
  template <class W = QWidget>
  static QList<W *> shown(QWidget *menu, const QString &name) {
    // A widget given to deleteLater is still found among the children until this event is
    // delivered. Without it the second page could count 30 old rows and 1 new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return menu->findChildren<W *>(name);
  }
  std::shared_ptr<SpeedStoneApi> api;
};

// 31 orders page as 30 and 1; each tab keeps its page while the other shows; a failed ledger read shows
// its own text without touching the orders; the two lists are read once per opening.
TEST_F(CrystalRecordsTest, OrdersPageByThirtyAndEachTabKeepsItsPage) {
  nlohmann::json orders = nlohmann::json::array();
  // One order more than a page holds, the smallest number that needs a second page.
  for (int i = 0; i < 31; ++i)
    orders.push_back({{"productName", "加速卡 ×" + std::to_string(i + 1)}, {"cost", 10}, {"status", "SUCCESS"}});
  service.state().growth["orders"] = orders;
  service.script("GET", "/speed-stone/transactions", FakeReply::json(500, {{"message", "down"}}), -1);
  CrystalRecordsMenu menu(api);
  ASSERT_TRUE(growthtest::waitUntil([&] { return !shown(&menu, QStringLiteral("exchange_order_row")).isEmpty(); }));
  EXPECT_EQ(shown(&menu, QStringLiteral("exchange_order_row")).size(), 30);
  auto pagers = shown<PagerBar>(&menu, QStringLiteral("pager_bar"));
  ASSERT_EQ(pagers.size(), 1);
  // The page turns within the click, so no wait follows. The rows come from the list already read,
  // as the request count at the end confirms.
  pagers[0]->nextButton()->click();
  EXPECT_EQ(menu.ordersPage(), 2);
  EXPECT_EQ(shown(&menu, QStringLiteral("exchange_order_row")).size(), 1);

  menu.showTab(CrystalRecordsMenu::Tab::ledger);
  // The failure arrives later, and the label may show another text before it, so the wait compares
  // the text and not just the label's presence.
  ASSERT_TRUE(growthtest::waitUntil([&] {
    const auto texts = shown<QLabel>(&menu, QStringLiteral("records_state_text"));
    return !texts.isEmpty() && texts[0]->text() == QStringLiteral("晶石流水暂时读取失败，关掉后可以再试一次。");
  }));
  EXPECT_EQ(menu.ledgerPage(), 1);
  menu.showTab(CrystalRecordsMenu::Tab::orders);
  EXPECT_EQ(menu.ordersPage(), 2);
  EXPECT_EQ(shown(&menu, QStringLiteral("exchange_order_row")).size(), 1);
  // Still one read each after turning a page and switching tabs there and back.
  EXPECT_EQ(service.count("GET", QStringLiteral("/speed-stone/exchange/orders")), 1);
  EXPECT_EQ(service.count("GET", QStringLiteral("/speed-stone/transactions")), 1);
}

}  // namespace
}  // namespace ovra
