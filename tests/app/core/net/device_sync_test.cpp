/*
 * Runs the device registration and heartbeat steps against a fake HTTP service and checks what
 * reached it. The fixture builds a ServerSyncSteps from the session, the client, an app version
 * and a device information source; a test then awaits syncDevice() and reads back the recorded
 * requests. Signing in has to come first, because without a session the sync returns false and
 * sends nothing.
 */
#include "support/service_stack.h"

#include "app/core/net/device_api.h"
#include "app/core/net/platform_word.h"
#include "app/core/net/server_sync_steps.h"

namespace ovra {
namespace {

using testing::awaitTask;
using testing::FakeReply;

class DeviceSyncTest : public testing::ServiceStack {
 protected:
  // The outer lambda is a plain function that hands its captured info to a captureless coroutine
  // as a parameter. The parameter is copied into the coroutine frame, so the value stays valid
  // even if the lambda object is gone before the task finishes.
  ServerSyncSteps steps(const QString &version, DeviceInfo info) {
    return ServerSyncSteps(session, DeviceApi(*client), version, [info] {
      return [](DeviceInfo value) -> QCoro::Task<DeviceInfo> { co_return value; }(info);
    });
  }
  int registers() const { return service.count("POST", QStringLiteral("/device/register")); }
  int heartbeats() const { return service.count("POST", QStringLiteral("/device/heartbeat")); }
};

TEST_F(DeviceSyncTest, RegistersThenSendsAHeartbeat) {
  signIn();
  // Fetched before the sync so that the expected bodies can name the id the session keeps; both
  // requests must carry this same id.
  const QString deviceId = awaitTask(session.deviceId());
  auto sync = steps(QStringLiteral("1.2.0+5"), DeviceInfo{QStringLiteral("Linux PC"), QStringLiteral("Debian 12")});
  EXPECT_TRUE(awaitTask(sync.syncDevice()));

  const auto registered = service.received(QStringLiteral("/device/register"));
  ASSERT_EQ(registered.size(), 1);
  // Keys in their fixed order; the platform word comes from the one constant.
  EXPECT_EQ(registered[0].body.toStdString(), nlohmann::ordered_json({{"deviceId", deviceId.toStdString()},
                                                                      {"platform", kPlatformWord},
                                                                      {"deviceName", "Linux PC"},
                                                                      {"appVersion", "1.2.0+5"},
                                                                      {"osVersion", "Debian 12"}})
                                                  .dump());
  const auto heartbeat = service.received(QStringLiteral("/device/heartbeat"));
  ASSERT_EQ(heartbeat.size(), 1);
  // Compared as parsed JSON, so key order does not count here, unlike the register body above,
  // which is compared as text.
  EXPECT_EQ(heartbeat[0].json(), nlohmann::json({{"deviceId", deviceId.toStdString()}, {"appVersion", "1.2.0+5"}}));
}

TEST_F(DeviceSyncTest, EmptyTextsLeaveTheOptionalKeysOut) {
  signIn();
  auto sync = steps(QString(), DeviceInfo{});
  EXPECT_TRUE(awaitTask(sync.syncDevice()));
  const auto body = service.received(QStringLiteral("/device/register"))[0].json();
  // Of the five register keys, deviceName, appVersion and osVersion drop out when empty, which
  // leaves two; the heartbeat loses appVersion and keeps one.
  EXPECT_EQ(body.size(), 2u);
  EXPECT_TRUE(body.contains("deviceId") && body.contains("platform"));
  EXPECT_EQ(service.received(QStringLiteral("/device/heartbeat"))[0].json().size(), 1u);
}

TEST_F(DeviceSyncTest, AFailedRegistrationSendsNoHeartbeat) {
  signIn();
  service.script("POST", "/device/register", FakeReply::json(500, {}));
  auto sync = steps(QStringLiteral("1"), DeviceInfo::current());
  EXPECT_FALSE(awaitTask(sync.syncDevice()));
  EXPECT_EQ(heartbeats(), 0);
  const auto failed = sink->find(QStringLiteral("device register failed"), QStringLiteral("server.sync"));
  ASSERT_EQ(failed.size(), 1u);
  // The 500 surfaces as a false result and a logged reason, not as an exception from syncDevice().
  EXPECT_EQ(failed[0].data["reason"], "SERVER_ERROR");
}

TEST_F(DeviceSyncTest, NothingIsSentWithoutASession) {
  auto sync = steps(QStringLiteral("1"), DeviceInfo::current());
  EXPECT_FALSE(awaitTask(sync.syncDevice()));
  EXPECT_EQ(registers(), 0);
  EXPECT_EQ(heartbeats(), 0);
}

TEST_F(DeviceSyncTest, AFailingDeviceInformationSourceStillRegisters) {
  signIn();
  // Built by hand because steps() can only supply a source that succeeds. This lambda has no
  // co_return, so it throws during the call itself, before a task exists.
  ServerSyncSteps sync(session, DeviceApi(*client), QStringLiteral("1"),
                       []() -> QCoro::Task<DeviceInfo> { throw std::runtime_error("no device info"); });
  EXPECT_TRUE(awaitTask(sync.syncDevice()));
  EXPECT_FALSE(service.received(QStringLiteral("/device/register"))[0].json().contains("deviceName"));
}

TEST(DeviceInfoTest, NamesThisPlatform) {
  const DeviceInfo info = DeviceInfo::current();
  EXPECT_EQ(info.deviceName, QLatin1String(kPlatformDeviceName));
  // The text depends on the machine running the test, so only its presence is checked.
  EXPECT_FALSE(info.osVersion.isEmpty());
}

}  // namespace
}  // namespace ovra
