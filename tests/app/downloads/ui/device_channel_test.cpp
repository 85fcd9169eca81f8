// The device-state service and the background-run settings over a real messenger pair, with the
// platform's side played here on the host side of the pair.

#include "app/downloads/domain/settings/device_channel.h"
#include "app/core/capturing_log_sink.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/downloads/domain/settings/background_run_settings.h"
#include "app/downloads/downloads_module.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "embedding/binary_messenger.h"
#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "support/fake_service/await_task.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace ovra {
namespace {

// Callers assert on the result, so a state that isn't reached in time fails at the wait and not
// later at an index such as emitted[1].
bool pumpDeviceChannelUntil(const std::function<bool()> &done, int timeoutMs = 5000) {
  return testing::waitUntil(done, timeoutMs);
}

// For checks that nothing more arrives: there is no condition to wait for, so the event loop runs
// for the full time. Each call costs its whole ms.
void pumpDeviceChannelFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// How the platform answers one method.
struct PlatformAnswer {
  // A table row lists kind, value, code and message in this order, so error rows pass {} for the
  // value they don't use.
  enum class Kind { value, error, notImplemented } kind = Kind::value;
  EncodableValue value;
  std::string code;
  std::string message;
};

// The platform's side of the three device channels. A method without an answer has no handler at all.
class DevicePlatform {
 public:
  // The messenger is borrowed and must outlive this object.
  explicit DevicePlatform(BinaryMessenger *host) : host_(host) {}

  // Answers are keyed by method name alone, so two channels with a method of the same name would
  // share one answer.
  void answer(const char *channelName, const std::string &method, PlatformAnswer reply) {
    answers_[method] = std::move(reply);
    // One handler serves every method of a channel. It looks the answer up when a call arrives, so
    // a later answer() only has to update the map.
    if (channels_.count(channelName)) return;
    auto channel = std::make_unique<MethodChannel>(host_, channelName, &StandardMethodCodec::instance());
    channel->setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
      // Counted before the lookup, so a call without an answer counts too, and an empty map means
      // no method was called on any channel opened here.
      ++calls[call.methodName()];
      const auto it = answers_.find(call.methodName());
      // On an opened channel, a method nobody gave an answer for replies the same as one set to
      // notImplemented. A channel that was never opened has no handler to reply at all.
      if (it == answers_.end() || it->second.kind == PlatformAnswer::Kind::notImplemented)
        return result->notImplemented();
      if (it->second.kind == PlatformAnswer::Kind::error) return result->error(it->second.code, it->second.message);
      result->success(it->second.value);
    });
    channels_[channelName] = std::move(channel);
  }

  // Call this before the service starts, so that its listen finds a handler. Leaving it out is how
  // a test plays a platform without a stream.
  void streamEvents() {
    events_ = std::make_unique<EventChannel>(host_, kDeviceStateEventChannel, &StandardMethodCodec::instance());
    events_->setStreamHandler(std::make_unique<StreamHandlerFunctions>(
        [this](const EncodableValue *, std::unique_ptr<EventSink> sink) -> std::unique_ptr<StreamHandlerError> {
          ++listens;
          // Kept so that send() can push events after the listen call has returned.
          sink_ = std::move(sink);
          // A null error tells the app side that the listen succeeded.
          return nullptr;
        },
        [this](const EncodableValue *) -> std::unique_ptr<StreamHandlerError> {
          ++cancels;
          return nullptr;
        }));
  }
  // Needs a listen that has already arrived, so tests wait for listens to reach 1 first. The
  // ASSERT leaves only this function; the calling test goes on with the failure recorded.
  void send(const EncodableValue &event) {
    ASSERT_TRUE(sink_);
    sink_->success(event);
  }

  std::map<std::string, int> calls;
  int listens = 0;
  int cancels = 0;

 private:
  BinaryMessenger *host_;
  std::map<std::string, std::unique_ptr<MethodChannel>> channels_;
  std::unique_ptr<EventChannel> events_;
  std::unique_ptr<EventSink> sink_;
  std::map<std::string, PlatformAnswer> answers_;
};

// The named parameter type lets a nested brace list at the call become map entries.
EncodableValue deviceMap(EncodableMap fields) { return EncodableValue(std::move(fields)); }

class DeviceChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink = std::make_shared<CapturingLogSink>();
    // Debug level, so that messages of low severity reach the sink as well.
    AppLogger::configure(LogLevel::debug, {sink});
  }
  // The logger is configured globally, so the sink would otherwise stay attached for the tests
  // that follow.
  void TearDown() override { AppLogger::configure(LogLevel::info, {}); }

  // Declared before platform, which holds a pointer to its host side: members are destroyed in
  // reverse, so the pair goes last.
  BinaryMessengerPair messengers;
  DevicePlatform platform{messengers.hostSide()};
  std::shared_ptr<CapturingLogSink> sink;
};

TEST_F(DeviceChannelTest, StartReadsOnceThenFollowsEventsEmittingOnlyChanges) {
  // No "supported" key counts as supported; the network type is read trimmed and in any case.
  platform.answer(kDeviceStateChannel, "getDeviceState",
                  {PlatformAnswer::Kind::value, deviceMap({{"connected", EncodableValue(true)},
                                                           {"networkType", EncodableValue(std::string(" WiFi "))},
                                                           {"batteryPercent", EncodableValue(int32_t(80))}})});
  platform.streamEvents();
  ChannelDeviceStateService service(messengers.appSide());
  std::vector<DeviceState> emitted;
  // Connected before start(), so the change from the first read is counted: that is the one
  // emission expected below.
  QObject::connect(&service, &DeviceStateService::changed, [&](const DeviceState &s) { emitted.push_back(s); });

  const DeviceState started = testing::awaitTask(service.start());
  EXPECT_TRUE(started.supported);
  EXPECT_TRUE(started.connected);
  EXPECT_EQ(started.networkType, DeviceNetworkType::wifi);
  EXPECT_EQ(started.batteryPercent, 80);
  EXPECT_EQ(service.current(), started);
  ASSERT_EQ(emitted.size(), 1u);
  // start() may finish before the listen reaches the platform, and send() needs the sink that the
  // listen brings.
  ASSERT_TRUE(pumpDeviceChannelUntil([&] { return platform.listens == 1; }));

  // An equal state, a value that is not a map, then a real change: one emission.
  platform.send(deviceMap({{"connected", EncodableValue(true)},
                           {"networkType", EncodableValue(std::string("wifi"))},
                           {"batteryPercent", EncodableValue(int32_t(80))}}));
  platform.send(EncodableValue(std::string("not a state")));
  // An event is a whole state, not a patch: this one leaves out batteryPercent, so the earlier 80
  // becomes nullopt. "satellite" is no known type and reads as unknown.
  platform.send(deviceMap({{"supported", EncodableValue(true)},
                           {"connected", EncodableValue(true)},
                           {"metered", EncodableValue(true)},
                           {"networkType", EncodableValue(std::string("satellite"))}}));
  // The real change was sent last. Had the equal state or the string emitted, that emission would
  // sit at emitted[1] and the metered check would fail.
  ASSERT_TRUE(pumpDeviceChannelUntil([&] { return emitted.size() >= 2; }));
  // Leaves time for a surplus emission to show up before the count is checked exactly.
  pumpDeviceChannelFor(50);
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_TRUE(emitted[1].metered);
  EXPECT_EQ(emitted[1].networkType, DeviceNetworkType::unknown);
  EXPECT_EQ(emitted[1].batteryPercent, std::nullopt);

  // A second start neither reads again nor listens again.
  EXPECT_EQ(testing::awaitTask(service.start()), emitted[1]);
  EXPECT_EQ(platform.calls["getDeviceState"], 1);

  service.dispose();
  // The cancel crosses the messenger pair, so it is waited for and not read straight after
  // dispose().
  ASSERT_TRUE(pumpDeviceChannelUntil([&] { return platform.cancels == 1; }));
  EXPECT_EQ(platform.listens, 1);
}

TEST_F(DeviceChannelTest, EveryReadFailureEndsUnsupportedWithoutAChange) {
  struct Case {
    const char *name;
    std::optional<PlatformAnswer> answer;  // none: no handler on the channel at all
    // Null where no particular message is checked.
    const char *log;
  };
  const Case cases[] = {
      {"no implementation", std::nullopt, "device state channel not implemented on this platform"},
      {"platform error", PlatformAnswer{PlatformAnswer::Kind::error, {}, "UNAVAILABLE", "no battery service"},
       "read device state failed"},
      {"reply that is not a map", PlatformAnswer{PlatformAnswer::Kind::value, EncodableValue(true), {}, {}}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The sink is shared by all cases. Without the clear, the stream message of the case before
    // would end the wait below at once.
    sink->clear();
    // A new pair for each case, so no handler is left over from the one before.
    BinaryMessengerPair pair;
    DevicePlatform host(pair.hostSide());
    if (c.answer) host.answer(kDeviceStateChannel, "getDeviceState", *c.answer);
    ChannelDeviceStateService service(pair.appSide());
    int changes = 0;
    QObject::connect(&service, &DeviceStateService::changed, [&changes] { ++changes; });
    EXPECT_EQ(testing::awaitTask(service.start()), DeviceState::unsupported());
    // Without a stream on the platform the failed listen is logged and nothing else happens.
    ASSERT_TRUE(
        pumpDeviceChannelUntil([&] { return sink->contains(QStringLiteral("device state stream unavailable")); }));
    // Checked after the stream failure was logged, so neither the failed read nor the failed
    // listen has emitted a change.
    EXPECT_EQ(changes, 0);
    if (c.log) EXPECT_EQ(sink->find(QString::fromUtf8(c.log), QStringLiteral("device_state")).size(), 1u);
  }
}

TEST_F(DeviceChannelTest, BackgroundRunStatusAndSystemPageAnswers) {
  struct Case {
    const char *name;
    std::optional<PlatformAnswer> answer;
    // Empty means the status is unknown, which is distinct from a plain false.
    std::optional<bool> status;
    std::optional<const char *> openFailure;  // none: the page opened
    bool warned;
  };
  // A missing handler and a platform error both leave the status unknown, but only the error logs
  // a warning. When opening fails, the platform's own message is shown if it has one, else a fixed
  // text.
  const Case cases[] = {
      {"allowed", PlatformAnswer{PlatformAnswer::Kind::value, EncodableValue(true), {}, {}}, true, std::nullopt, false},
      {"not allowed", PlatformAnswer{PlatformAnswer::Kind::value, EncodableValue(false), {}, {}}, false, std::nullopt,
       false},
      {"nothing said", PlatformAnswer{PlatformAnswer::Kind::value, EncodableValue(), {}, {}}, std::nullopt,
       std::nullopt, false},
      {"no implementation", std::nullopt, std::nullopt, "当前平台还打不开系统的后台运行设置", false},
      {"error with a message", PlatformAnswer{PlatformAnswer::Kind::error, {}, "DENIED", "系统拒绝了请求"},
       std::nullopt, "系统拒绝了请求", true},
      {"error without a message", PlatformAnswer{PlatformAnswer::Kind::error, {}, "DENIED", ""}, std::nullopt,
       "没能打开系统的后台运行设置", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sink->clear();
    BinaryMessengerPair pair;
    DevicePlatform host(pair.hostSide());
    if (c.answer) {
      // Both methods get the same answer, so one row fixes the status and the outcome of opening
      // the page. With "not allowed" the status is false, yet the page still counts as opened.
      host.answer(kBackgroundRunChannel, "isIgnoringBatteryOptimizations", *c.answer);
      host.answer(kBackgroundRunChannel, "openBatteryOptimizationSettings", *c.answer);
    }
    BackgroundRunSettings settings(pair.appSide());
    EXPECT_EQ(testing::awaitTask(settings.isIgnoringBatteryOptimizations()), c.status);
    const auto warnings = sink->find(QStringLiteral("query background run status failed"));
    // ASSERT and not EXPECT, because the next line indexes the first warning.
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) EXPECT_EQ(warnings[0].data.value("code", ""), "DENIED");

    // Stays empty when nothing is thrown, which stands for a page that opened.
    std::optional<QString> failure;
    try {
      testing::awaitTask(settings.openBatteryOptimizationSettings());
    } catch (const BackgroundRunError &error) {
      failure = error.message();
    }
    EXPECT_EQ(failure, c.openFailure ? std::optional<QString>(QString::fromUtf8(*c.openFailure)) : std::nullopt);
  }
}

// The container picks the service by the platform's switch; this platform's switch is off and then no
// device channel is ever called, even where the host would answer.
TEST_F(DeviceChannelTest, ContainerCallsNoChannelUnlessThePlatformReportsDeviceFacts) {
  platform.answer(kDeviceStateChannel, "getDeviceState",
                  {PlatformAnswer::Kind::value, deviceMap({{"connected", EncodableValue(false)}})});
  platform.answer(kBackgroundRunChannel, "openBatteryOptimizationSettings",
                  {PlatformAnswer::Kind::error, {}, "DENIED", "系统拒绝了请求"});
  platform.streamEvents();
  FeatureHooks hooks;
  fillDownloadHooks(hooks);

  // The order matters: both rounds share the platform's counters, and the check for no calls holds
  // only while the mobile round hasn't run.
  for (bool mobile : {false, true}) {
    SCOPED_TRACE(mobile);
    auto container = createServiceContainer(
        {appMessengerProvider.overrideWith(messengers.appSide()), mobileDeviceFeaturesProvider.overrideWith(mobile)});
    std::vector<DeviceStateView> seen;
    WatchHandle watch = hooks.watchDeviceState(*container, [&seen](const DeviceStateView &v) { seen.push_back(v); });
    // The watch reports the current state at once, before any read, so the first view is the
    // unsupported one.
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen[0].supported);
    if (!mobile) {
      // Time for a stray call or listen to arrive before their absence is checked.
      pumpDeviceChannelFor(100);
      EXPECT_EQ(seen.size(), 1u);
      EXPECT_TRUE(platform.calls.empty());
      EXPECT_EQ(platform.listens, 0);
      continue;
    }
    // Started without waiting: the first read arrives as a change, supported and offline.
    ASSERT_TRUE(pumpDeviceChannelUntil([&] { return seen.size() == 2; }));
    EXPECT_TRUE(seen[1].supported);
    EXPECT_FALSE(seen[1].connected);
    // The hook returns the failure's text where BackgroundRunSettings throws it.
    EXPECT_EQ(testing::awaitTask(hooks.openBatteryOptimizationSettings(*container)), QStringLiteral("系统拒绝了请求"));
    // The listen has to arrive before the container goes, so that there is a subscription whose
    // cancel can be counted.
    ASSERT_TRUE(pumpDeviceChannelUntil([&] { return platform.listens == 1; }));
    // Let go before the container it was taken from.
    watch = WatchHandle();
    container.reset();
    // The container's disposal ends the subscription.
    EXPECT_TRUE(pumpDeviceChannelUntil([&] { return platform.cancels == 1; }));
  }
}

}  // namespace
}  // namespace ovra
