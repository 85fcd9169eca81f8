// The rewarded-ad channel, with the test playing the native side from the host's end of the messenger
// pair over the real codec.
#include "app/growth/domain/ads/advertisement_gromore.h"
#include "app/growth/growth_test_fixture.h"
#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"

namespace ovra {
namespace {

using growthtest::awaitTask;
using growthtest::waitUntil;

// Plays the native side of the rewarded-ad channel: each call the app makes is recorded by name
// and answered with success, and events are pushed back the other way over the same channel.
class GromoreChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    native.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
      nativeCalls << QString::fromStdString(call.methodName());
      result->success();
    });
  }
  // One "onRewardEvent" from the native side; returns once the app has answered it.
  void sendRewardEvent(EncodableMap arguments) {
    // The reply callback writes to this local by reference, so the helper stays in its frame until
    // the answer arrives. Waiting also means one event has been handled before the next is sent.
    bool answered = false;
    native.invokeMethod("onRewardEvent", EncodableValue(std::move(arguments)),
                        std::make_unique<MethodResultFunctions>(
                            [&answered](const EncodableValue &) { answered = true; }, nullptr, nullptr));
    ASSERT_TRUE(waitUntil([&] { return answered; }));
  }
  static EncodableMap rewardEvent(const char *session, const char *type) {
    return EncodableMap{{"sessionId", EncodableValue(std::string(session))},
                        {"type", EncodableValue(std::string(type))}};
  }

  // Declared ahead of the channel and the object under test because both are built on its sides;
  // members are destroyed in reverse, so the pair outlives them.
  BinaryMessengerPair messengers;
  MethodChannel native{messengers.hostSide(), AdvertisementGromore::kChannelName, &StandardMethodCodec::instance()};
  QStringList nativeCalls;
  AdvertisementGromore gromore{messengers.appSide()};
};

TEST_F(GromoreChannelTest, NothingPreparesOrShowsThroughTheChannelHere) {
  EXPECT_FALSE(awaitTask(gromore.initialize()));
  AdSession session;
  session.id = QStringLiteral("s1");
  EXPECT_FALSE(awaitTask(gromore.prepare(session)));
  awaitTask(gromore.cancel(session));              // nothing pending: no release
  sendRewardEvent(rewardEvent("s1", "rewarded"));  // no display pending: ignored
  // Lets queued events run first, so a call to the native side that was still in flight would be
  // counted below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(nativeCalls.isEmpty());
}

TEST_F(GromoreChannelTest, OnlyAFinalEventOfThePendingSessionEndsItsDisplay) {
  std::optional<bool> ended;
  // The lambda captures nothing; its pointers are parameters, which the coroutine keeps in its own
  // frame across the suspension.
  auto display = [](AdvertisementGromore *g, std::optional<bool> *out) -> QCoro::Task<void> {
    *out = co_await g->awaitDisplayEnd(QStringLiteral("s1"));
  };
  auto running = display(&gromore, &ended);
  sendRewardEvent(rewardEvent("s2", "rewarded"));
  sendRewardEvent(rewardEvent("s1", "REWARDED"));  // exact comparison
  sendRewardEvent(rewardEvent("s1", "shown"));
  // The spaces around the id are trimmed, so this one does match s1. It ends the display with
  // false, because the text "true" is not a boolean; had one of the earlier rewarded events
  // counted, the result would be true.
  EncodableMap closed = rewardEvent(" s1 ", "closed");
  closed["rewarded"] = EncodableValue(std::string("true"));  // only a boolean counts
  sendRewardEvent(closed);
  awaitTask(std::move(running));
  EXPECT_EQ(ended, false);
  EXPECT_FALSE(gromore.pendingSessionId().has_value());

  ended.reset();
  // The same session id can wait again once its first display has ended.
  auto second = display(&gromore, &ended);
  EncodableMap rewardedClose = rewardEvent("s1", "closed");
  rewardedClose["rewarded"] = EncodableValue(true);
  sendRewardEvent(rewardedClose);
  awaitTask(std::move(second));
  EXPECT_EQ(ended, true);
}

TEST_F(GromoreChannelTest, CancellingThePendingDisplayReleasesTheNativeAd) {
  std::optional<bool> ended;
  auto display = [](AdvertisementGromore *g, std::optional<bool> *out) -> QCoro::Task<void> {
    *out = co_await g->awaitDisplayEnd(QStringLiteral("s1"));
  };
  auto running = display(&gromore, &ended);
  AdSession session;
  session.id = QStringLiteral("s1");
  // Cancelling the session that is on display ends the waiting coroutine with false and sends a
  // single release to the native side.
  awaitTask(gromore.cancel(session));
  awaitTask(std::move(running));
  EXPECT_EQ(ended, false);
  EXPECT_EQ(nativeCalls, QStringList{QStringLiteral("release")});
}

}  // namespace
}  // namespace ovra
