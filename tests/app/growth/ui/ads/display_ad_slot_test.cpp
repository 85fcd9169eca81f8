// Banner slots on virtual time against the fake service; the test plays the native banner view from the
// host's end of the messenger pair.
#include "app/growth/ui/ads/display_ad_slot.h"
#include "app/core/lifecycle/lifecycle_providers.h"
#include "app/growth/domain/ads/ads_test_fixture.h"
#include "app/growth/domain/ads/display_ad_slot_state.h"
#include "app/shell/router/app_router.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"

#include <QVBoxLayout>

namespace ovra {
namespace {

using adstest::FakeReply;
using growthtest::waitUntil;
using std::chrono::seconds;

// Two slots share one page, container, gate and virtual clock, so the tests can see them compete.
// Time-outs and delays move only with clock.advance(), while requests to the fake service take
// real time. That is why a step often advances the clock first and then waits with waitUntil().
class DisplayAdSlotTest : public adstest::AdsFixture {
 protected:
  void SetUp() override {
    AdsFixture::SetUp();
    signIn();
    // Members and guests alike: the slots need no entitlements for this.
    applyConfig({{"ads.display.memberFree", false}});
    auto *column = new QVBoxLayout(&page);
    first = new DisplayAdSlot(*container, QStringLiteral("mine_banner"));
    second = new DisplayAdSlot(*container, QStringLiteral("cloud_banner"));
    column->addWidget(first);
    column->addWidget(second);
    page.resize(800, 600);
    // The page is shown last, once the session and the configuration are in place, so no slot
    // becomes visible under other settings.
    page.show();
  }
  void TearDown() override {
    // The slots were built on a reference to the container, so they go before the base fixture is
    // torn down. Deleting a child also takes it off the page, which therefore does not delete it a
    // second time. A test that has deleted a slot itself must set the pointer to null, as deleting
    // null does nothing.
    delete first;
    delete second;
    AdsFixture::TearDown();
  }
  int authorizations() const { return requests("POST", QStringLiteral("/ad/display/authorize")); }
  // One event of the native banner view of a slot.
  void sendNative(DisplayAdSlot *slot, const char *method, EncodableValue arguments = {}) {
    // The channel name ends in the slot's view id, so an event reaches just that slot, and the
    // slot must already have a view when this is called.
    MethodChannel channel(messengers.hostSide(),
                          DisplayAdSlotState::kChannelPrefix + slot->state()->viewId().toStdString(),
                          &StandardMethodCodec::instance());
    bool answered = false;
    channel.invokeMethod(method, std::move(arguments),
                         std::make_unique<MethodResultFunctions>(
                             [&answered](const EncodableValue &) { answered = true; }, nullptr, nullptr));
    // The result callback writes to a local variable by reference, so the helper stays here until
    // the answer has come. It also means the slot has handled the event before the caller checks
    // its state.
    ASSERT_TRUE(waitUntil([&] { return answered; }));
  }
  std::shared_ptr<DisplayAdGate> gate() { return container->read(displayAdGateProvider); }
  void setForeground(bool on) {
    container->read(appForegroundFlagProvider)
        ->onLifecycle(on ? AppLifecycleState::resumed : AppLifecycleState::paused);
  }

  QWidget page;
  DisplayAdSlot *first = nullptr;
  DisplayAdSlot *second = nullptr;
};

TEST_F(DisplayAdSlotTest, OneSlotAtATimeHoldsTheGateUntilItsBannerAnswers) {
  // The first-show delay is 3 s: nothing is sent at 2 s, and the next second completes it.
  clock.advance(seconds(2));
  EXPECT_EQ(authorizations(), 0);  // the first-show delay
  clock.advance(seconds(1));
  ASSERT_TRUE(waitUntil([&] { return !first->state()->viewId().isEmpty(); }));
  EXPECT_TRUE(first->state()->holdsGate());
  EXPECT_EQ(first->height(), 0);  // nothing loaded takes no space
  // A request that must not happen cannot be waited for, so the event loop runs for a short real
  // time in which the second slot could have sent one.
  testing::spinEventLoop(50);
  EXPECT_EQ(authorizations(), 1);  // the other slot waits without a request

  // The background tears the slot down and gives the gate back.
  setForeground(false);
  // Checked without waiting: the teardown has to finish within the lifecycle call itself.
  EXPECT_FALSE(gate()->busy());
  EXPECT_TRUE(first->state()->viewId().isEmpty());
  setForeground(true);
  // Coming back costs the full 3 s again and a new authorization, so the count goes from 1 to 2;
  // the earlier grant is not used again.
  clock.advance(seconds(3));
  ASSERT_TRUE(waitUntil([&] { return !first->state()->viewId().isEmpty(); }));
  EXPECT_EQ(authorizations(), 2);

  sendNative(first, "loaded", EncodableMap{{"heightDp", EncodableValue(90.0)}});
  EXPECT_TRUE(first->state()->loaded());
  // Loading ends the slot's hold on the gate although its banner stays up; the gate covers the
  // loading, not the showing.
  EXPECT_FALSE(gate()->busy());
  ASSERT_NE(first->nativeView(), nullptr);
  EXPECT_EQ(first->nativeView()->height(), 90);
  EXPECT_EQ(first->height(), 13 + 16 + 90);  // the page's top spacing and the card's padding

  // The price arrives as text and is reported as whole cents, rounded: "12.6" becomes 13, where
  // cutting off would give 12.
  const EncodableMap impression{{"ecpm", EncodableValue(std::string("12.6"))},
                                {"adPlatform", EncodableValue(std::string("net"))}};
  sendNative(first, "impression", impression);
  // The same event is sent twice on purpose: a grant is reported once, however often the native
  // view repeats its impression.
  sendNative(first, "impression", impression);
  testing::spinEventLoop(100);
  const auto reports = service.received(QStringLiteral("/ad/display/impression"));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports.front().json(),
            (nlohmann::json{
                {"grantId", first->state()->grantId()->toStdString()}, {"ecpmCents", 13}, {"adPlatform", "net"}}));
}

TEST_F(DisplayAdSlotTest, ALateAnswerAfterTheSlotWentChangesNothing) {
  // The delayed reply keeps the authorization open long enough for the slot to be deleted between
  // request and answer.
  service.script("POST", QStringLiteral("/ad/display/authorize"),
                 FakeReply::json(200, {{"allowed", true}, {"grantId", "g"}}).delayed(200));
  clock.advance(seconds(3));
  // Waiting for the request to arrive makes sure the slot is deleted while holding the gate, not
  // before it asked.
  ASSERT_TRUE(waitUntil([&] { return service.received(QStringLiteral("/ad/display/authorize")).size() == 1; }));
  delete first;
  first = nullptr;
  EXPECT_FALSE(gate()->busy());  // given back at dispose
  // Longer than the reply's delay, so the late answer has had its chance to reach the deleted slot
  // or take the gate again.
  testing::spinEventLoop(300);
  EXPECT_FALSE(gate()->busy());
}

// The count is checked once, at the end, and so covers both halves. Each half lets 10 s pass, well
// beyond the 3 s delay, so a zero cannot come from the delay alone.
TEST_F(DisplayAdSlotTest, HiddenPagesAndDisabledAdsAuthorizeNothing) {
  page.hide();
  clock.advance(seconds(10));
  EXPECT_FALSE(first->state()->routeVisible());
  page.show();
  // No virtual time passes between showing the page and switching the ads off, so the delay cannot
  // run out in between.
  applyConfig({{"ads.enabled", false}});
  first->state()->evaluate();
  clock.advance(seconds(10));
  testing::spinEventLoop(50);
  EXPECT_EQ(authorizations(), 0);
}

// The slot on a routed page: another tab or a page on top tears it down; back on top it starts over.
class DisplayAdSlotRouteTest : public adstest::AdsFixture {
 protected:
  void SetUp() override {
    AdsFixture::SetUp();
    signIn();
    AppRouter::Options options;
    options.initialLocation = QStringLiteral("/home");
    options.pageBuilders = [this](RouteId id) -> PageBuilder {
      // Only the "mine" route gets a page from the test. The start location has none, so no slot
      // is built before the container is replaced below; the inner function reads the container
      // when the page is built.
      if (id != RouteId::mine) return {};
      return [this](const RouteMatch &, AppRouter &) -> QWidget * {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        slot = new DisplayAdSlot(*container, QStringLiteral("mine_banner"));
        column->addWidget(slot);
        column->addStretch(1);
        return page;
      };
    };
    router = std::make_shared<AppRouter>(std::move(options));
    // The base fixture's container knows nothing of this router, so a new one takes its place,
    // with the same database, clock and messenger handed in again to keep the fixture's helpers
    // working on it.
    container = makeContainer({appDatabaseProvider.overrideWith(database), appClockProvider.overrideWith(&clock),
                               appTimerSourceProvider.overrideWith(&clock),
                               appMessengerProvider.overrideWith(messengers.appSide()),
                               appRouterProvider.overrideWith(router)});
    applyConfig({{"ads.display.memberFree", false}});
    router->view()->resize(800, 600);
    router->view()->show();
  }
  void TearDown() override {
    router.reset();
    AdsFixture::TearDown();
  }
  bool attached() const { return slot && !slot->state()->viewId().isEmpty(); }

  std::shared_ptr<AppRouter> router;
  // The page owns the slot. The guarded pointer turns null when the page is destroyed, and
  // attached() then answers false.
  QPointer<DisplayAdSlot> slot;
};

TEST_F(DisplayAdSlotRouteTest, APageOnTopOrAnotherTabTearsTheSlotDown) {
  router->go(QStringLiteral("/mine"));
  ASSERT_TRUE(waitUntil([&] { return slot && slot->state()->routeVisible(); }));
  clock.advance(seconds(3));
  ASSERT_TRUE(waitUntil([&] { return attached(); }));

  router->pushPage(QStringLiteral("/settings"));
  // These waits use the slot without a null check: they count on the page staying alive, merely
  // covered or switched away.
  ASSERT_TRUE(waitUntil([&] { return !slot->state()->routeVisible(); }));
  EXPECT_FALSE(attached());
  EXPECT_FALSE(container->read(displayAdGateProvider)->busy());

  router->pop();
  ASSERT_TRUE(waitUntil([&] { return slot->state()->routeVisible(); }));
  // 2 s is short of the delay, which proves that it restarted on return; had the old delay
  // counted, the slot would be attached by now.
  clock.advance(seconds(2));
  testing::spinEventLoop(50);
  EXPECT_FALSE(attached());  // the first-show delay again
  clock.advance(seconds(1));
  ASSERT_TRUE(waitUntil([&] { return attached(); }));

  router->go(QStringLiteral("/home"));
  ASSERT_TRUE(waitUntil([&] { return !slot->state()->routeVisible(); }));
  EXPECT_FALSE(attached());
  // One authorization for each of the two times the slot was shown; leaving for the other tab adds
  // none.
  EXPECT_EQ(requests("POST", QStringLiteral("/ad/display/authorize")), 2);
}

}  // namespace
}  // namespace ovra
