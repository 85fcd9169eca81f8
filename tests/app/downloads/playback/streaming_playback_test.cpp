// 边下边播 end to end: a video still downloading from a capped loopback seeder opens on the player page
// through the engine's local stream, plays from the start, and a seek into bytes that are not there yet
// holds playback (the buffering badge) until they arrive, then plays on from the right place.

#include "app/core/capturing_log_sink.h"
#include "app/downloads/domain/streaming/streaming_controller.h"
#include "app/player/domain/downloads_streaming_port.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/domain/windows_player.h"
#include "app/player/ui/player_page.h"
#include "app/player/ui/player_page_state.h"
#include "support/engine/swarm_stack.h"

#include <QFileInfo>
#include <QProcess>

namespace ovra::downloads_test {
namespace {

using namespace std::chrono_literals;

// Long enough that the seek to 80 %, at about 19.2 s, leaves nearly 5 s to play on in.
constexpr int kClipSeconds = 24;

// A 24 s clip with a key frame every second; the index ("moov") before or after the media data.
QString makeClip(const QString &folder, bool faststart) {
  const QString path = folder + (faststart ? QStringLiteral("/faststart.mp4") : QStringLiteral("/moov-last.mp4"));
  // At 1500 kbit/s the picture alone comes to about 4.5 MB, which takes the seeder's 160 KiB/s cap
  // some 27 s to send. That keeps the download running while playback starts.
  QStringList args{"-hide_banner", "-loglevel",
                   "error",        "-y",
                   "-f",           "lavfi",
                   "-i",           QStringLiteral("testsrc2=size=640x360:rate=24:duration=%1").arg(kClipSeconds),
                   "-f",           "lavfi",
                   "-i",           QStringLiteral("sine=frequency=440:duration=%1").arg(kClipSeconds),
                   "-c:v",         "libx264",
                   "-preset",      "ultrafast",
                   "-g",           "24",
                   "-b:v",         "1500k",
                   "-c:a",         "aac",
                   "-shortest"};
  // The MP4 writer puts the index at the end by default; this flag moves it to the front.
  if (faststart)
    args << "-movflags"
         << "+faststart";
  args << path;
  QProcess ffmpeg;
  // ffmpeg writes its errors to the error stream, and merging the two lets the failure message
  // below include them.
  ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
  ffmpeg.start(QStringLiteral("ffmpeg"), args);
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
    // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
    // and an empty path returned, on which the caller stops.
    ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAll().toStdString();
    return {};
  }
  return path;
}

// The parameter says whether the clip's index lies in front of the media data. The stack from the
// base class supplies the seeder, engine, scheduler and database, and buildPlayer puts the real
// player on top of them.
class StreamingPlaybackTest : public SwarmStackTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SwarmStackTest::SetUp();
    // The sink keeps the log lines in memory at debug level, since the test checks that some are
    // there and others are not.
    AppLogger::configure(LogLevel::debug, {logs_});
  }
  void TearDown() override {
    // The page goes first because it holds plain pointers to the player, the readiness object and
    // the port. The player goes before the backend it refers to.
    delete page_.data();
    port_.reset();
    // The controller is missing when a test stops before buildPlayer, so it is checked before the
    // call.
    if (controller_) controller_->dispose();
    controller_.reset();
    player_.reset();
    backend_.reset();
    SwarmStackTest::TearDown();
    AppLogger::configure(LogLevel::info);
  }

  // Must run after startStack, since it copies the stack's current handles into the controller and
  // the port.
  void buildPlayer() {
    StreamingController::Collaborators c;
    c.service = service_;
    c.resources = repositoryTaskResources(database_, user_);
    c.localFiles = localFiles_;
    c.tasks = tasks_;
    c.engine = engine_;
    c.storage = storage_;
    auto config = config_;
    // Builds the policy from the shared configuration at each call, so the controller keeps no
    // fixed copy of it.
    c.policy = [config] { return StreamingPolicy::fromConfig(*config); };
    // Held weakly so that the controller does not prolong the scheduler's life. The scheduler must
    // still exist whenever a task is started through this callback.
    std::weak_ptr<DownloadScheduler> scheduler = scheduler_;
    c.startTaskNow = [scheduler](QString taskId) -> QCoro::Task<Result<void>> {
      return scheduler.lock()->startTaskNow(taskId);
    };
    controller_ = std::make_shared<StreamingController>(c);
    port_ = std::make_unique<DownloadsStreamingPort>(controller_, scheduler_, tasks_);
    // The null outputs let mpv decode and keep time with no sound device and no video window.
    backend_ = std::make_unique<WindowsPlayer>(MpvKernel::Options{{"ao", "null"}, {"vo", "null"}});
    player_ = std::make_unique<PlayerService>(*backend_);
    readiness_ =
        std::make_unique<StreamingReadiness>([config] { return *config; }, Clock::system(), TimerSource::system());
  }

  PlayerPageEnv env() {
    // The page gets plain pointers, so the fixture's objects have to outlive it. Tracking, toasts
    // and closing do nothing here, while errors are collected for the check at the end.
    PlayerPageEnv e;
    e.player = player_.get();
    e.readiness = readiness_.get();
    e.downloads = port_.get();
    auto config = config_;
    e.config = [config] { return *config; };
    e.reportError = [this](const AppErrorPtr &error, const QString &source) {
      reported_ << source + QStringLiteral(": ") + error->message();
    };
    e.track = [](const QString &, const EventPropertyMap &) {};
    e.toast = [](const QString &, PlayerToastTone) {};
    e.pop = [] {};
    return e;
  }

  NativePlayerState playerState() const { return player_->currentState(); }
  // The player counts in microseconds.
  double positionSeconds() const { return double(playerState().position.count()) / 1e6; }
  bool playingAfter(double seconds) const {
    // One snapshot serves both checks, so the state and the position belong to the same moment.
    const NativePlayerState s = playerState();
    return s.playbackState == NativePlaybackState::playing && double(s.position.count()) / 1e6 > seconds;
  }
  // Asks about file 0 of the torrent; 0 means that the byte at this position has not arrived yet.
  qint64 bytesAhead(qint64 position) { return awaitTask(engine_->streamBufferAhead(hash(), 0, position, 1)); }

  std::shared_ptr<StreamingController> controller_;
  std::unique_ptr<DownloadsStreamingPort> port_;
  std::unique_ptr<NativePlayer> backend_;
  std::unique_ptr<PlayerService> player_;
  std::unique_ptr<StreamingReadiness> readiness_;
  // Turns null by itself if the page is destroyed elsewhere, so the delete in TearDown cannot hit
  // it twice.
  QPointer<PlayerPage> page_;
  QStringList reported_;
  std::shared_ptr<CapturingLogSink> logs_ = std::make_shared<CapturingLogSink>();
};

TEST_P(StreamingPlaybackTest, PlaysFromTheStartAndASeekAheadOfTheDownloadHoldsThenPlaysOn) {
  const bool faststart = GetParam();
  const QString clip = makeClip(base_, faststart);
  ASSERT_FALSE(clip.isEmpty());
  // The seeder lacks the bytes around 80 % until the seek is made, however far the download has got by
  // then (a loaded machine can take many seconds to start playing).
  const auto clipSize = int64_t(QFileInfo(clip).size());
  // The gap runs from 65 to 95 % of the file, with the seek to 80 % in its middle. The last 5 %
  // stays available, so a clip with its index at the end can still be opened before the gap is
  // filled.
  makeSeeder({{"clip.mp4", 0, clip.toStdString()}}, 160 * 1024, {clipSize * 65 / 100, clipSize * 95 / 100});
  const int64_t size = seeder_->files()[0].size;
  openDatabase();
  seedRows({0});
  configure({{"task.scheduler.tickSeconds", 1},
             {"download.limit.perTorrent", 0},
             {"streaming.prebufferSeconds", 60},
             {"streaming.player.moovProbeBytes", 262144},
             {"streaming.buffer.holdSeconds", 2},
             {"streaming.buffer.resumeSeconds", 4}});
  startStack(3);
  buildPlayer();

  // 边下边播 at 0 %: the page opens the task while it downloads.
  page_ = new PlayerPage(env(), taskId(0), std::nullopt, std::nullopt);
  page_->resize(640, 360);
  page_->show();
  ASSERT_TRUE(waitFor([&] { return playingAfter(0.5); }, 90000))
      << "state " << playerState().toString().toStdString() << ", reported " << reported_.join(u'|').toStdString();
  EXPECT_TRUE(logs_->contains(QStringLiteral("local stream opened for streaming session")));
  // Without this check the test could pass on a file that was already complete.
  EXPECT_LT(awaitTask(engine_->getTaskSnapshot(hash()))->progress, 1.0) << "played while the file downloads";

  // Seek to 80 %, where nothing lies on disk yet.
  const double duration = double(playerState().duration->count()) / 1e6;
  const double target = duration * 0.8;
  // Turns time into bytes as if the data were spread evenly, which gives 80 % of the size. The
  // exact place may differ, but the gap leaves 15 % on either side.
  ASSERT_EQ(bytesAhead(qint64(double(size) * target / duration)), 0);
  // The seek is started but not awaited, because the test must go on to see the hold and then
  // release the bytes.
  auto seek = page_->state().seekTo(PlayerDuration(qint64(target * 1e6)));
  ASSERT_TRUE(waitFor([&] { return page_->state().fields().bufferHold; }, 30000))
      << "state " << playerState().toString().toStdString();

  // The bytes come: playback goes on from the place sought.
  seeder_->releaseWithheld();
  seeder_->setUploadRateLimit(0);
  // Both conditions are needed: the hold must be over, and the position must have moved half a
  // second past the target while playing.
  ASSERT_TRUE(waitFor([&] { return !page_->state().fields().bufferHold && playingAfter(target + 0.5); }, 60000))
      << "state " << playerState().toString().toStdString();
  // The upper bound, about 23.2 s, shows that playback went on from the target and did not jump
  // towards the end of the clip.
  EXPECT_LT(positionSeconds(), target + 4.0);
  EXPECT_TRUE(reported_.isEmpty()) << reported_.join(u'|').toStdString();
  EXPECT_TRUE(logs_->find(QStringLiteral("streaming prioritization skipped")).empty());
  EXPECT_TRUE(logs_->find(QStringLiteral("stream buffer ahead query skipped")).empty());
}

// Runs the whole test once for each place of the index, and the generated names tell the two runs
// apart in the results.
INSTANTIATE_TEST_SUITE_P(IndexAtEitherEnd, StreamingPlaybackTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? std::string("Faststart") : std::string("MoovAtEnd");
                         });

}  // namespace
}  // namespace ovra::downloads_test
