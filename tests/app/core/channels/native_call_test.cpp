// One call to the native side over a real messenger pair, the native side played on the host side.

#include "app/core/channels/native_call.h"
#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "support/fake_service/await_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ovra {
namespace {

// Both ends must open their channel under this same name, or the call finds no handler.
constexpr const char *kNativeCallTestChannel = "com.tmlq.ovra/native_call_test";

using NativeCallHostAnswer = std::function<void(const MethodCall &, std::unique_ptr<MethodResult>)>;

TEST(NativeCallTest, EveryWayTheNativeSideAnswersOrFailsToAnswer) {
  struct Case {
    const char *name;
    NativeCallHostAnswer host;  // empty: no handler on the channel at all
    NativeReply::Kind kind;
    const char *code;
  };
  // The rows cover the four reply kinds, with notImplemented reached in two ways: a handler that
  // says so and a channel without a handler. Rows without an error code expect an empty one, which
  // also checks that no code is made up for them.
  const Case cases[] = {
      {"success echoes the arguments",
       [](const MethodCall &call, std::unique_ptr<MethodResult> result) { result->success(call.arguments()); },
       NativeReply::Kind::success, ""},
      {"error with code, message and details",
       [](const MethodCall &, std::unique_ptr<MethodResult> result) {
         // The integer width is spelled out here and in the check below, so that both sides hold
         // the same type after the trip through the codec.
         result->error("DENIED", "拒绝", EncodableValue(int32_t(7)));
       },
       NativeReply::Kind::error, "DENIED"},
      {"handler says not implemented",
       [](const MethodCall &, std::unique_ptr<MethodResult> result) { result->notImplemented(); },
       NativeReply::Kind::notImplemented, ""},
      {"no handler at all", {}, NativeReply::Kind::notImplemented, ""},
      // The native side drops the call without answering: the reply can never come.
      {"call dropped unanswered", [](const MethodCall &, std::unique_ptr<MethodResult>) {}, NativeReply::Kind::lost,
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BinaryMessengerPair pair;
    MethodChannel host(pair.hostSide(), kNativeCallTestChannel, &StandardMethodCodec::instance());
    // An empty std::function tests as false, so the row without a handler leaves the channel
    // untouched instead of installing an empty callback.
    if (c.host) host.setMethodCallHandler(c.host);
    const MethodChannel app(pair.appSide(), kNativeCallTestChannel, &StandardMethodCodec::instance());
    const NativeReply reply = testing::awaitTask(callNativeMethod(&app, "probe", EncodableValue(std::string("arg"))));
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.code, QString::fromUtf8(c.code));
    // An error reply counts as answered, because the native side did respond. Just notImplemented
    // and lost make unanswered() true.
    EXPECT_EQ(reply.unanswered(), c.kind == NativeReply::Kind::notImplemented || c.kind == NativeReply::Kind::lost);
    // The handler returns its own arguments, so one comparison covers the encoding in both
    // directions.
    if (c.kind == NativeReply::Kind::success) EXPECT_EQ(reply.value, EncodableValue(std::string("arg")));
    if (c.kind == NativeReply::Kind::error) {
      EXPECT_EQ(reply.message, QStringLiteral("拒绝"));
      EXPECT_EQ(reply.details, EncodableValue(int32_t(7)));
    }
  }
}

// The host side goes away while the call is still on its way: the waiter wakes as lost instead of hanging.
TEST(NativeCallTest, HostGoneBeforeItAnswersEndsAsLost) {
  // The host messenger is held by pointer so that it can be destroyed in the middle of the test,
  // while the app side lives on.
  auto host = std::make_unique<BinaryMessenger>();
  BinaryMessenger appSide;
  BinaryMessenger::connect(*host, appSide);
  MethodChannel hostChannel(host.get(), kNativeCallTestChannel, &StandardMethodCodec::instance());
  hostChannel.setMethodCallHandler(
      [](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success(EncodableValue(true)); });
  const MethodChannel app(&appSide, kNativeCallTestChannel, &StandardMethodCodec::instance());
  auto call = callNativeMethod(&app, "probe");
  // The order matters: the call is made first, then the host goes, and the wait starts last. The
  // handler would have answered with success, so a lost reply shows that its answer did not get
  // through.
  host.reset();
  EXPECT_EQ(testing::awaitTask(std::move(call)).kind, NativeReply::Kind::lost);
}

TEST(NativeCallTest, NoChannelMeansNotImplemented) {
  // A null channel is an accepted input and ends like a channel without a handler, so a caller can
  // treat both alike.
  EXPECT_EQ(testing::awaitTask(callNativeMethod(nullptr, "probe")).kind, NativeReply::Kind::notImplemented);
}

}  // namespace
}  // namespace ovra
