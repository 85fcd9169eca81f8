// The channel host's own rules: no engine, event delivery only while listening, listening ports.
#include <QTcpServer>
#include <QTcpSocket>

#include "embedding/binary_messenger.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"
#include "host/torrent/channel_fixture.h"
#include "host/torrent/torrent_channel_host.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::torrent_test {
namespace {

// The event loop is not run here: the error must be delivered before onMethodCall returns.
TEST(TorrentChannelHostAlone, AHostWithoutEngineAnswersAtOnceWithoutDetails) {
  BinaryMessengerPair pair;
  QObject window;  // never asked to drain: nothing runs on a worker
  auto host = TorrentChannelHost::create(pair.hostSide(), &window);
  std::string code;
  std::string message;
  // Starts as a non-null value, so the isNull() check proves that the callback really passed null
  // details.
  EncodableValue details = "untouched";
  host->onMethodCall(MethodCall("getEngineStatus", EncodableMap{}),
                     std::make_unique<MethodResultFunctions>(
                         nullptr,
                         [&](const std::string &c, const std::string &m, const EncodableValue &d) {
                           code = c;
                           message = m;
                           details = d;
                         },
                         nullptr));
  EXPECT_EQ(code, "TORRENT_ENGINE_UNAVAILABLE");
  EXPECT_EQ(message, "Windows 下载引擎尚未启动");
  EXPECT_TRUE(details.isNull());
  // Without a window nothing is registered and shutting down is harmless.
  auto windowless = TorrentChannelHost::create(pair.hostSide(), nullptr);
  windowless->registerChannels();
  EXPECT_FALSE(windowless->isRegistered());
}

class ChannelHostTest : public ChannelFixture {};

// Pauses the same task twice, first with no listener and then with one. Exactly one event may
// arrive in the end, so the first was dropped rather than kept.
TEST_F(ChannelHostTest, EventsReachOnlyAnAttachedListener) {
  const std::string id = call("addMagnet", EncodableMap{{"magnet", swarm::unservedMagnet()}}).str("taskId");
  cancelListen();
  EXPECT_TRUE(call("pauseTask", EncodableMap{{"taskId", id}}).ok);
  listen();
  // The condition is never true, so this waits out the full 300 and gives a wrongly replayed event
  // time to show up.
  pumpUntil([] { return false; }, 300);
  EXPECT_TRUE(eventsOf(id).empty()) << "an event sent while nobody listened is never replayed";

  // The task is already paused, yet this call must still announce the state, now that someone
  // listens.
  EXPECT_EQ(call("pauseTask", EncodableMap{{"taskId", id}}).str("status"), "paused");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "任务已暂停"));
  const auto events = eventsOf(id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(at(at(events[0], "snapshot").get<EncodableMap>(), "status"), EncodableValue("paused"));
}

// The first entry names a port that is in use, so the engine can only become reachable through the
// second.
TEST_F(ChannelHostTest, ListeningFallsBackToTheNextInterface) {
  QTcpServer blocker;
  // Port 0 lets the system pick a free port; blocker must live to the end of the test to keep it
  // occupied.
  ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
  const int taken = blocker.serverPort();
  const int next = swarm::freshLoopbackPort();
  startHost(loopbackOptions({"127.0.0.1:" + std::to_string(taken), "127.0.0.1:" + std::to_string(next)}));
  ASSERT_TRUE(call("getEngineStatus").ok);
  // A real connection shows that the port is open, which the log line checked below could not
  // prove alone.
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(next));
  EXPECT_TRUE(probe.waitForConnected(3000)) << "the engine listens on the second entry";
  const auto lines = logLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "listen failed, trying 127.0.0.1:" + std::to_string(next)),
            lines.end());
}

}  // namespace
}  // namespace ovra::torrent_test
