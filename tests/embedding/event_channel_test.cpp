/*
 * Tests an event channel from both ends by joining two messengers and placing an EventChannel of
 * the same name on each. A listen on the app channel travels to the host channel, whose handler
 * stores the sink in HostStream; events pushed into that sink come back to the callbacks of
 * Received. Messages wait in the Qt event queue, so a test acts, calls test::runPostedEvents() and
 * only then checks what the other side saw.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "channel_test_support.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"

namespace ovra {
namespace {

// Shared by both channel ends, and by the raw send and raw MethodChannel further down, so that
// their messages land at the same host channel.
constexpr const char *kEvents = "com.tmlq.ovra/torrent_events";

// The host side of an event channel that keeps what it was handed, as the torrent channel host does.
struct HostStream {
  // A listen without arguments is stored as a default value, so the size of this vector counts the
  // listens the handler was given.
  std::vector<EncodableValue> listenArguments;
  int cancels = 0;
  // The cancel callback does not reset this, so a test can still call a sink that has gone
  // inactive and check that nothing arrives.
  std::unique_ptr<EventSink> sink;
  // Answer for the next listen: null accepts it. The listen callback moves the error out, so one
  // stored error refuses one listen.
  std::unique_ptr<StreamHandlerError> listenError;

  // Both callbacks capture this, so the HostStream must stay alive and in place for as long as the
  // channel may call the handler.
  std::unique_ptr<StreamHandler> handler() {
    return std::make_unique<StreamHandlerFunctions>(
        [this](const EncodableValue *arguments, std::unique_ptr<EventSink> events) {
          listenArguments.push_back(arguments ? *arguments : EncodableValue());
          sink = std::move(events);
          return std::move(listenError);
        },
        [this](const EncodableValue *) -> std::unique_ptr<StreamHandlerError> {
          ++cancels;
          return nullptr;
        });
  }
};

// What the listening side received.
struct Received {
  std::vector<EncodableValue> events;
  std::vector<std::string> errors;
  int done = 0;

  // Keep the returned subscription: destroying it cancels the listen. The callbacks write into
  // this object, which therefore has to outlive their last call.
  std::unique_ptr<EventSubscription> listen(EventChannel &channel, const EncodableValue &arguments = {}) {
    return channel.receiveBroadcastStream(
        arguments, [this](const EncodableValue &e) { events.push_back(e); },
        [this](const std::string &code, const std::string &, const EncodableValue &) { errors.push_back(code); },
        [this]() { ++done; });
  }
};

class EmbeddingEventChannelTest : public ::testing::Test {
 protected:
  // Declared before the channels because their initialisers take pointers to its two sides;
  // members are built in this order and destroyed in reverse.
  BinaryMessengerPair messengers;
  EventChannel hostChannel{messengers.hostSide(), kEvents, &StandardMethodCodec::instance()};
  EventChannel appChannel{messengers.appSide(), kEvents, &StandardMethodCodec::instance()};
  HostStream host;
  Received app;
};

TEST_F(EmbeddingEventChannelTest, ListenDeliversEventsAndCancelStopsThem) {
  hostChannel.setStreamHandler(host.handler());
  auto subscription = app.listen(appChannel, EncodableMap{{"scope", "all"}});
  // The listen call is only queued until now, so host.sink is still null before this line.
  test::runPostedEvents();
  ASSERT_EQ(host.listenArguments.size(), 1u);
  EXPECT_EQ(host.listenArguments[0]["scope"], EncodableValue("all"));
  ASSERT_TRUE(host.sink && host.sink->isActive());

  host.sink->success(EncodableMap{{"type", "task_progress"}});
  host.sink->error("TASK_FAILED", "下载失败");
  // Sent after an error to show that an error does not end the stream: the value 2 must still
  // arrive.
  host.sink->success(int32_t(2));
  test::runPostedEvents();
  EXPECT_EQ(app.events, (std::vector<EncodableValue>{EncodableMap{{"type", "task_progress"}}, int32_t(2)}));
  EXPECT_EQ(app.errors, std::vector<std::string>{"TASK_FAILED"});

  subscription.reset();
  test::runPostedEvents();
  EXPECT_EQ(host.cancels, 1);
  EXPECT_FALSE(host.sink->isActive());
  host.sink->success(int32_t(3));  // a no-op now
  test::runPostedEvents();
  EXPECT_EQ(app.events.size(), 2u);
}

// The event is queued before the cancel, so the host did nothing wrong in sending it; the
// listening side has to drop it when it arrives.
TEST_F(EmbeddingEventChannelTest, EventAlreadyOnItsWayWhenTheListenerCancelsIsNotDelivered) {
  hostChannel.setStreamHandler(host.handler());
  auto subscription = app.listen(appChannel);
  test::runPostedEvents();
  host.sink->success(int32_t(1));
  subscription->cancel();
  test::runPostedEvents();
  EXPECT_TRUE(app.events.empty());
  EXPECT_EQ(host.cancels, 1);
  subscription.reset();  // a cancelled subscription sends no second cancel
  test::runPostedEvents();
  EXPECT_EQ(host.cancels, 1);
}

// The host channel must cancel the old listener itself when a second listen arrives, since no
// cancel message was sent.
TEST_F(EmbeddingEventChannelTest, SecondListenReplacesTheFirstSink) {
  hostChannel.setStreamHandler(host.handler());
  // Two listens without a cancel between them, as the raw protocol allows.
  const auto listen = StandardMethodCodec::instance().encodeMethodCall(MethodCall("listen", EncodableValue()));
  auto subscription = app.listen(appChannel);
  test::runPostedEvents();
  // Holds the first sink alive apart from the second one, which the next listen stores in
  // host.sink; otherwise the old sink would be destroyed and could not be tried.
  auto firstSink = std::move(host.sink);
  messengers.appSide()->send(kEvents, listen);
  test::runPostedEvents();

  EXPECT_EQ(host.listenArguments.size(), 2u);
  EXPECT_EQ(host.cancels, 1) << "the handler is told to let go of the first listener";
  EXPECT_FALSE(firstSink->isActive());
  firstSink->success("old");
  host.sink->success("new");
  test::runPostedEvents();
  EXPECT_EQ(app.events, std::vector<EncodableValue>{"new"});
}

// The right side of the assignment runs first, so the second listen goes out before the old
// subscription is destroyed. A cancel sent by that destructor would reach the host last and stop
// the new stream, so a replaced subscription must stay silent.
TEST_F(EmbeddingEventChannelTest, ReplacingASubscriptionKeepsTheNewOneListening) {
  hostChannel.setStreamHandler(host.handler());
  auto subscription = app.listen(appChannel);
  test::runPostedEvents();
  Received replacement;
  // The new subscription exists before the old one is dropped, as in an assignment.
  subscription = replacement.listen(appChannel);
  test::runPostedEvents();

  EXPECT_EQ(host.listenArguments.size(), 2u);
  EXPECT_EQ(host.cancels, 1) << "only the replacing listen lets go of the first sink";
  ASSERT_TRUE(host.sink->isActive());
  host.sink->success("after");
  test::runPostedEvents();
  EXPECT_EQ(replacement.events, std::vector<EncodableValue>{"after"});
  EXPECT_TRUE(app.events.empty());

  // This is the subscription now in force, so its cancel does go out and raises the count from 1
  // to 2.
  subscription.reset();
  test::runPostedEvents();
  EXPECT_EQ(host.cancels, 2);
  EXPECT_FALSE(host.sink->isActive());
}

// The test still owns the sink after the handler is gone, so both an event and an end of stream
// sent through it must be ignored.
TEST_F(EmbeddingEventChannelTest, RemovingTheStreamHandlerSilencesItsSinks) {
  hostChannel.setStreamHandler(host.handler());
  auto subscription = app.listen(appChannel);
  test::runPostedEvents();
  hostChannel.setStreamHandler(nullptr);
  host.sink->success(int32_t(1));
  host.sink->endOfStream();
  test::runPostedEvents();
  EXPECT_TRUE(app.events.empty());
  EXPECT_EQ(app.done, 0);
}

// Uses messengers of its own instead of the fixture's pair, so that the host side can be destroyed
// alone while the sink lives on.
TEST_F(EmbeddingEventChannelTest, SinkOutlivingTheMessengerIsHarmless) {
  auto hostSide = std::make_unique<BinaryMessenger>();
  BinaryMessenger appSide;
  BinaryMessenger::connect(*hostSide, appSide);
  EventChannel channel(hostSide.get(), kEvents, &StandardMethodCodec::instance());
  EventChannel listening(&appSide, kEvents, &StandardMethodCodec::instance());
  channel.setStreamHandler(host.handler());
  auto subscription = app.listen(listening);
  test::runPostedEvents();
  ASSERT_TRUE(host.sink);
  hostSide.reset();
  EXPECT_FALSE(host.sink->isActive());
  host.sink->success(int32_t(1));
  test::runPostedEvents();
  EXPECT_TRUE(app.events.empty());
}

TEST_F(EmbeddingEventChannelTest, EndOfStreamReachesTheListener) {
  hostChannel.setStreamHandler(host.handler());
  auto subscription = app.listen(appChannel);
  test::runPostedEvents();
  host.sink->endOfStream();
  test::runPostedEvents();
  EXPECT_EQ(app.done, 1);
}

TEST_F(EmbeddingEventChannelTest, FailedListenIsReportedToTheListener) {
  // One round per way to fail: the handler's own error code is passed through, while a channel
  // without a handler yields "not_implemented".
  struct Case {
    const char *name;
    bool installHandler;
    const char *expectedCode;
  };
  const Case cases[] = {{"handler refuses", true, "LISTEN_REFUSED"}, {"no handler", false, "not_implemented"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HostStream stream;
    Received received;
    stream.listenError = std::make_unique<StreamHandlerError>("LISTEN_REFUSED", "no");
    hostChannel.setStreamHandler(c.installHandler ? stream.handler() : nullptr);
    auto subscription = received.listen(appChannel);
    test::runPostedEvents();
    EXPECT_EQ(received.errors, std::vector<std::string>{c.expectedCode});
    if (c.installHandler) {
      // The handler stored the sink before returning its error, so the channel has to deactivate a
      // sink it already handed out.
      EXPECT_FALSE(stream.sink->isActive()) << "a refused listen leaves no live sink";
    }
    // Cancel and drain within the round, because stream and received end with it and the callbacks
    // point into them.
    subscription.reset();
    test::runPostedEvents();
  }
}

// A plain MethodChannel on the same name makes the replies visible. A cancel with nothing to
// cancel gets an error whose code is "error", hence "error:error", and does not reach the handler;
// an unknown method is answered as not implemented.
TEST_F(EmbeddingEventChannelTest, CancelWithoutListenAndUnknownMethodsAreAnswered) {
  hostChannel.setStreamHandler(host.handler());
  MethodChannel raw(messengers.appSide(), kEvents, &StandardMethodCodec::instance());
  std::vector<std::string> outcomes;
  for (const char *method : {"cancel", "pause"})
    raw.invokeMethod(
        method, EncodableValue(),
        std::make_unique<MethodResultFunctions>([&](const EncodableValue &) { outcomes.push_back("success"); },
                                                [&](const std::string &code, const std::string &,
                                                    const EncodableValue &) { outcomes.push_back("error:" + code); },
                                                [&]() { outcomes.push_back("not implemented"); }));
  test::runPostedEvents();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"error:error", "not implemented"}));
  EXPECT_EQ(host.cancels, 0);
}

}  // namespace
}  // namespace ovra
