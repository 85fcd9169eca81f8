// The readiness wait on virtual time: its time-out, its stop, and what it logs.
#include "app/core/capturing_log_sink.h"
#include "app/player/domain/readiness/playback_readiness_waiter.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "readiness_test_support.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// One fake clock serves as both time and timer source, so a waiter's pause ends only when a test
// advances it. The probes themselves still run on real threads.
struct ReadinessWaitTest : ::testing::Test {
  QTemporaryDir dir;
  FakeClock clock;
  nlohmann::json values = nlohmann::json::object();
  // Builds the configuration from values at each call, so a test can set keys after the fixture
  // exists and between two waiters.
  StreamingReadiness readiness{[this] { return configWith(values); }, clock, clock};
  std::shared_ptr<CapturingLogSink> logs = std::make_shared<CapturingLogSink>();

  void SetUp() override { AppLogger::configure(LogLevel::debug, {logs}); }
  // Configuring again without a sink list detaches this test's capture from the shared logger.
  void TearDown() override { AppLogger::configure(LogLevel::info); }

  // Lets the probe on the thread pool finish and the wait reach its pause (or its end).
  bool settle(const std::shared_ptr<PlaybackReadinessWaiter> &waiter) {
    // Measured in real time, because the virtual clock stands still while the probe works.
    QElapsedTimer timer;
    timer.start();
    // A pending timer means the probe is over and the wait has entered its pause; a result means
    // there is no further pause. Advancing the clock before either would race with the probe.
    while (!waiter->completedResult() && clock.pendingTimers() == 0) {
      if (timer.elapsed() > 5000) return false;
      spinEventLoop(2);
    }
    return true;
  }
  // Runs the wait to its end, a virtual second per pause; gives the virtual time it took.
  std::chrono::microseconds runToEnd(const std::shared_ptr<PlaybackReadinessWaiter> &waiter) {
    const Instant start = clock.now();
    while (settle(waiter) && !waiter->completedResult()) clock.advance(1s);
    return clock.now() - start;
  }
  QString missingFile() const { return dir.filePath("never.mp4"); }
};

// With a limit of 8 seconds and one probe per virtual second, the probes at 0 to 7 seconds go on
// waiting and the one at 8 seconds ends the wait. With a limit of 0 the very first probe does, so
// no virtual time passes.
TEST_F(ReadinessWaitTest, TimesOutAfterTheFirstProbeAtOrPastTheTimeout) {
  values["streaming.prebufferSeconds"] = 8;
  auto waiter = readiness.startWaiter("never.mp4", missingFile());
  EXPECT_EQ(runToEnd(waiter), 8s);
  const PlaybackReadinessResult result = *waiter->completedResult();
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.message, "等待视频索引超时（已等待 8 秒）。可以在传输页查看下载进度，稍后重试。");
  const auto logged = logs->find("playback readiness timed out", "streaming.readiness");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].data["timeoutSeconds"], 8);

  values["streaming.prebufferSeconds"] = 0;
  auto immediate = readiness.startWaiter("never.mp4", missingFile());
  EXPECT_EQ(runToEnd(immediate), 0s);
  EXPECT_TRUE(immediate->completedResult()->timedOut);
}

// settle() brings the wait into its pause first, so stop() meets a pending timer and not a running
// probe.
TEST_F(ReadinessWaitTest, StopDuringThePauseEndsAtOnceAsCancelled) {
  auto waiter = readiness.startWaiter("never.mp4", missingFile());
  ASSERT_TRUE(settle(waiter));
  ASSERT_EQ(clock.pendingTimers(), 1);
  waiter->stop();
  // The result is there as soon as stop() returns, without a turn of the event loop.
  ASSERT_TRUE(waiter->completedResult().has_value());
  // The status stays "waiting"; only the cancelled flag tells a stopped wait from one still going
  // on.
  EXPECT_EQ(waiter->completedResult()->toString(), "PlaybackReadinessResult(waiting, 已停止等待, cancelled)");
  EXPECT_EQ(clock.pendingTimers(), 0);  // the pause's timer went with it
  waiter->stop();                       // harmless
  EXPECT_EQ(awaitTask(waiter->result()).message, "已停止等待");
  // Nothing more runs: no probe, no log of an end.
  clock.advance(10s);
  // Advancing would fire a leftover timer, and this spin gives a probe started by it time to
  // report.
  spinEventLoop(20);
  EXPECT_FALSE(logs->contains("playback readiness timed out"));
}

// A first box of size 4 is smaller than its own header, so the first probe fails and ends the
// wait. The log entry carries the same text as the result, and the default probe window of 1 MiB.
TEST_F(ReadinessWaitTest, ResolvedWaitLogsItsReason) {
  writeFile(dir.filePath("bad.mp4"), boxHeader("ftyp", 4) + QByteArray(64, 'x'));
  auto waiter = readiness.startWaiter("bad.mp4", dir.filePath("bad.mp4"));
  runToEnd(waiter);
  EXPECT_EQ(waiter->completedResult()->status, PlaybackReadinessStatus::failed);
  const auto logged = logs->find("playback readiness resolved");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].data["status"], "failed");
  EXPECT_EQ(logged[0].data["reason"], "视频文件头损坏，无法解析播放索引。");
  EXPECT_EQ(logged[0].data["probeBytes"], 1048576);
}

TEST_F(ReadinessWaitTest, UnreadableFileFailsWithTheStorageText) {
  const QString locked = dir.filePath("locked.mp4");
  writeFile(locked, QByteArray(64, 'x'));
  QFile::setPermissions(locked, QFileDevice::Permissions());
  // Some accounts, such as root, can read a file without any permissions; the failure cannot be
  // produced there, so the test is skipped.
  if (QFile(locked).open(QIODevice::ReadOnly)) GTEST_SKIP() << "running with rights that read any file";
  const PlaybackReadinessResult result = awaitTask(readiness.probe("locked.mp4", locked));
  EXPECT_EQ(result, PlaybackReadinessResult::failed("无法读取本地文件（存储不可用或权限不足）。"));
  const auto logged = logs->find("playback readiness probe failed");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].data["completed"], false);
}

}  // namespace
}  // namespace ovra::testing
