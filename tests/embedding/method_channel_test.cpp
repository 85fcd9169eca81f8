/*
 * Tests method calls between two joined messengers, and the raw messages beneath them. A call from
 * the app channel is queued, reaches the host's handler when events run, and its answer is queued
 * back to the callbacks made by recordInto, which fill a ReplyRecord. One run of
 * test::runPostedEvents() covers the round trip if the handler answers at once; an answer given
 * later needs another run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "channel_test_support.h"
#include "embedding/method_channel.h"

namespace ovra {
namespace {

// What the calling side saw of one reply.
struct ReplyRecord {
  // Counted rather than flagged, so that a second reply to the same call would show up as 2.
  int answers = 0;
  // Empty until a reply arrives, which tells "no answer yet" apart from each kind of answer.
  std::optional<MethodReply::Kind> kind;
  // Holds the result after a success and the details after an error.
  EncodableValue value;
  std::string code;
  std::string message;
};

// Each callback holds its own share of the record, so a reply that arrives late still has
// somewhere to write.
std::unique_ptr<MethodResult> recordInto(std::shared_ptr<ReplyRecord> record) {
  return std::make_unique<MethodResultFunctions>(
      [record](const EncodableValue &v) {
        ++record->answers;
        record->kind = MethodReply::Kind::Success;
        record->value = v;
      },
      [record](const std::string &code, const std::string &message, const EncodableValue &details) {
        ++record->answers;
        record->kind = MethodReply::Kind::Error;
        record->code = code;
        record->message = message;
        record->value = details;
      },
      [record]() {
        ++record->answers;
        record->kind = MethodReply::Kind::NotImplemented;
      });
}

class EmbeddingMethodChannelTest : public ::testing::Test {
 protected:
  // Must come before the two channels, which are initialised with pointers to its sides.
  BinaryMessengerPair messengers;
  MethodChannel host{messengers.hostSide(), "com.tmlq.ovra/torrent", &StandardMethodCodec::instance()};
  MethodChannel app{messengers.appSide(), "com.tmlq.ovra/torrent", &StandardMethodCodec::instance()};
};

TEST_F(EmbeddingMethodChannelTest, CallReachesHandlerAsynchronouslyAndReplyComesBack) {
  std::optional<MethodCall> seen;
  host.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
    seen = call;
    result->success(EncodableMap{{"status", "waiting"}});
  });
  auto record = std::make_shared<ReplyRecord>();
  app.invokeMethod("getTaskStatus", EncodableMap{{"taskId", "ab"}}, recordInto(record));
  // Checked before events run: a handler called directly from invokeMethod would already have
  // filled seen.
  EXPECT_FALSE(seen.has_value()) << "delivery must wait for the event loop";

  test::runPostedEvents();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->methodName(), "getTaskStatus");
  EXPECT_EQ(seen->arguments()["taskId"], EncodableValue("ab"));
  EXPECT_EQ(record->answers, 1);
  EXPECT_EQ(record->kind, MethodReply::Kind::Success);
  EXPECT_EQ(record->value["status"], EncodableValue("waiting"));
}

// The details travel as a full value, so the map must come back equal and not just the two
// strings.
TEST_F(EmbeddingMethodChannelTest, ErrorReplyCarriesCodeMessageAndDetails) {
  host.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) {
    result->error("TASK_NOT_FOUND", "任务不存在", EncodableMap{{"method", "pauseTask"}});
  });
  auto record = std::make_shared<ReplyRecord>();
  app.invokeMethod("pauseTask", EncodableValue(), recordInto(record));
  test::runPostedEvents();
  EXPECT_EQ(record->kind, MethodReply::Kind::Error);
  EXPECT_EQ(record->code, "TASK_NOT_FOUND");
  EXPECT_EQ(record->message, "任务不存在");
  EXPECT_EQ(record->value, EncodableValue(EncodableMap{{"method", "pauseTask"}}));
}

// Covers two ways to find no handler: a channel name the host does not know, and a known name
// whose host channel has no handler set. The app's handler would answer with success, so a call
// wrongly delivered to its own side would show as Kind::Success.
TEST_F(EmbeddingMethodChannelTest, NameWithoutHandlerAnswersNotImplemented) {
  // Only the host side may answer app calls: a handler on the app's own side must not.
  app.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> r) { r->success(); });
  MethodChannel unknown(messengers.appSide(), "com.tmlq.ovra/asr", &StandardMethodCodec::instance());
  auto toAsr = std::make_shared<ReplyRecord>();
  auto toTorrent = std::make_shared<ReplyRecord>();
  unknown.invokeMethod("start", EncodableValue(), recordInto(toAsr));
  app.invokeMethod("addMagnet", EncodableValue(), recordInto(toTorrent));
  test::runPostedEvents();
  EXPECT_EQ(toAsr->kind, MethodReply::Kind::NotImplemented);
  EXPECT_EQ(toTorrent->kind, MethodReply::Kind::NotImplemented);
}

// The handler moves the result out and returns without answering. The call must then stay open,
// with 0 answers after the first run, until success() is called on the stored result.
TEST_F(EmbeddingMethodChannelTest, ResultAnsweredAfterHandlerReturned) {
  std::shared_ptr<MethodResult> pending;
  host.setMethodCallHandler(
      [&](const MethodCall &, std::unique_ptr<MethodResult> result) { pending = std::move(result); });
  auto record = std::make_shared<ReplyRecord>();
  app.invokeMethod("fetchMetadata", EncodableValue(), recordInto(record));
  test::runPostedEvents();
  ASSERT_TRUE(pending);
  EXPECT_EQ(record->answers, 0);

  // Typed as int64_t here and in the check below, so the comparison covers the integer width as
  // well as the number.
  pending->success(int64_t(42));
  test::runPostedEvents();
  EXPECT_EQ(record->answers, 1);
  EXPECT_EQ(record->value, EncodableValue(int64_t(42)));
}

// Tries each kind of second answer after a success(1). The caller must see only the first one, and
// the second must leave one warning.
TEST_F(EmbeddingMethodChannelTest, SecondAnswerIsRefusedAndLogged) {
  struct Answer {
    const char *name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*answer)(MethodResult &);
  };
  const Answer answers[] = {
      {"success", [](MethodResult &r) { r.success(int32_t(2)); }},
      {"error", [](MethodResult &r) { r.error("X"); }},
      {"notImplemented", [](MethodResult &r) { r.notImplemented(); }},
  };
  for (const auto &second : answers) {
    SCOPED_TRACE(second.name);
    // Replaces the handler of the round before, which refers to that round's loop variable.
    host.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> result) {
      result->success(int32_t(1));
      second.answer(*result);
    });
    auto record = std::make_shared<ReplyRecord>();
    // Created before events run, since the handler answers during that run, and anew in each round
    // so that the count starts from zero.
    test::WarningCapture capture;
    app.invokeMethod("m", EncodableValue(), recordInto(record));
    test::runPostedEvents();
    EXPECT_EQ(record->answers, 1);
    EXPECT_EQ(record->value, EncodableValue(int32_t(1)));
    // An assertion rather than an expectation, because front() on an empty list is not allowed.
    ASSERT_EQ(capture.warnings().size(), 1);
    EXPECT_TRUE(capture.warnings().front().contains("answered twice"));
  }
}

// Setting nullptr must bring the channel back to the state of never having had a handler, not
// leave the first one in place.
TEST_F(EmbeddingMethodChannelTest, RemovedHandlerAnswersNotImplemented) {
  host.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> r) { r->success(); });
  host.setMethodCallHandler(nullptr);
  auto record = std::make_shared<ReplyRecord>();
  app.invokeMethod("m", EncodableValue(), recordInto(record));
  test::runPostedEvents();
  EXPECT_EQ(record->kind, MethodReply::Kind::NotImplemented);
}

// Three calls are held open and answered as 2, 0, 1. The callbacks must run in that order, not in
// the order of the calls, which also shows that each reply finds its own call.
TEST_F(EmbeddingMethodChannelTest, RepliesArriveInTheOrderTheyWereGiven) {
  std::vector<std::shared_ptr<MethodResult>> pending;
  host.setMethodCallHandler(
      [&](const MethodCall &, std::unique_ptr<MethodResult> r) { pending.push_back(std::move(r)); });
  std::vector<int> order;
  for (int i = 0; i < 3; ++i)
    app.invokeMethod("m", EncodableValue(),
                     std::make_unique<MethodResultFunctions>(
                         [&order, i](const EncodableValue &) { order.push_back(i); }, nullptr, nullptr));
  test::runPostedEvents();
  // Stops the test here if a call is missing, before the entries are used by index.
  ASSERT_EQ(pending.size(), 3u);
  pending[2]->success();
  pending[0]->success();
  pending[1]->success();
  test::runPostedEvents();
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
}

// Sends raw bytes past the MethodChannel on the app side, as a channel would encode a valid call.
// The host channel must answer for the handler, with an error envelope the sender can decode.
TEST(EmbeddingMessengerTest, UndecodableBytesAreAnsweredWithAnErrorNotACrash) {
  BinaryMessengerPair messengers;
  MethodChannel host(messengers.hostSide(), "c", &StandardMethodCodec::instance());
  bool handlerRan = false;
  host.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> r) {
    handlerRan = true;
    r->success();
  });
  std::optional<MethodReply> reply;
  test::WarningCapture capture;
  // The reply is decoded by hand because no MethodChannel made this call.
  messengers.appSide()->send("c", std::vector<uint8_t>{0xde, 0xad}, [&](const uint8_t *data, size_t size) {
    reply = StandardMethodCodec::instance().decodeResponseEnvelope(std::span<const uint8_t>(data, size));
  });
  test::runPostedEvents();
  EXPECT_FALSE(handlerRan);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, MethodReply::Kind::Error);
  EXPECT_EQ(reply->code, "invalid_method_call");
}

// Works on bare messengers so that either side can be destroyed while a reply is still owed.
TEST(EmbeddingMessengerTest, ReplyToADestroyedSenderIsDropped) {
  auto hostSide = std::make_unique<BinaryMessenger>();
  auto appSide = std::make_unique<BinaryMessenger>();
  BinaryMessenger::connect(*hostSide, *appSide);
  BinaryReply heldReply;
  // Copies the reply callback out of the handler, so that it can be called after the sender is
  // gone.
  hostSide->setMessageHandler("c", [&](const uint8_t *, size_t, BinaryReply reply) { heldReply = reply; });
  bool replied = false;
  appSide->send("c", std::vector<uint8_t>{1}, [&](const uint8_t *, size_t) { replied = true; });
  test::runPostedEvents();
  ASSERT_TRUE(heldReply);

  appSide.reset();
  heldReply(nullptr, 0);  // must neither crash nor reach the callback of the gone side
  test::runPostedEvents();
  EXPECT_FALSE(replied);
  // And the surviving side now talks to nobody: its calls are answered "not implemented".
  bool notImplemented = false;
  // An empty reply is how "not implemented" looks at this level, so a size of 0 is what the
  // callback checks for.
  hostSide->send("c", std::vector<uint8_t>{1}, [&](const uint8_t *, size_t size) { notImplemented = size == 0; });
  test::runPostedEvents();
  EXPECT_TRUE(notImplemented);
}

}  // namespace
}  // namespace ovra
