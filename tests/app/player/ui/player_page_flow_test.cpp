// The page from its route to leaving it: opening, the readiness wait, playing, and the exit sequence.
#include "player_page_test_support.h"
#include "support/clock/fake_clock.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// "/player" through the real router, building the page over the test's world.
struct RoutedPage {
  std::unique_ptr<AppRouter> router;
  // A QPointer turns null when the page is deleted early, as the leaving test does by hand, and
  // the delete in the destructor then does nothing.
  QPointer<PlayerPage> page;

  // The router closes pages later; the test's world goes first, so the page goes now.
  ~RoutedPage() {
    delete page.data();
    router.reset();
  }

  // The builder keeps a reference to the world, so the world must outlive this object; each test
  // declares it first for that reason. The page is read right after go(), so it is null unless the
  // location has already led to a PlayerPage by then.
  RoutedPage(PageWorld &world, const QString &location) {
    AppRouter::Options options;
    options.pageBuilders = [&world](RouteId id) -> PageBuilder {
      // A route other than the player gets an empty builder, so this router can build no page but
      // the one under test.
      if (id != RouteId::player) return {};
      return [&world](const RouteMatch &match, AppRouter &) -> QWidget * {
        const PlayerRouteArgs args = PlayerRouteArgs::from(match);
        return new PlayerPage(world.env(), args.taskId, args.resourceId, args.resourceFileId);
      };
    };
    router = std::make_unique<AppRouter>(std::move(options));
    router->go(location);
    page = qobject_cast<PlayerPage *>(router->currentPage());
  }
};

// With no ids in the route the page is still built and its opening still runs, but ends in an
// error panel. The wait on the opening flag keeps the test from reading the centre before that
// panel is there.
TEST(PlayerPageFlowTest, NoParametersShowsWhatIsMissingWithRetry) {
  PageWorld world;
  RoutedPage routed(world, QStringLiteral("/player"));
  ASSERT_NE(routed.page, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !routed.page->state().fields().opening; }));
  EXPECT_EQ(centreMessage(routed.page), "缺少资源或文件信息");
  QPushButton *retry = visiblePanel(routed.page)->actionButton();
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), "重试");
  EXPECT_TRUE(routed.page->findChild<QWidget *>("player-page-back")->isVisibleTo(routed.page));
  // The opening stops before a player is made, so the service has no current id.
  EXPECT_TRUE(world.player->currentPlayerId() == std::nullopt);
}

TEST(PlayerPageFlowTest, CompletedTaskPlaysWithoutAProbe) {
  PageWorld world;
  world.addTask("t1", PlayerTaskStatus::completed, testMedia().mp4);
  RoutedPage routed(world, QStringLiteral("/player?taskId=t1"));
  ASSERT_TRUE(waitUntil([&] { return world.player->currentState().playbackState == NativePlaybackState::playing; }));
  // Only the config callback of StreamingReadiness moves this counter. The page reads its own
  // config through a separate callback that does not count, so zero speaks for the readiness check
  // alone.
  EXPECT_EQ(world.configReads, 0);  // the readiness check never ran
  const EventPropertyMap *start = world.trackedEvent("play_start");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ((*start)["file_type"], "video");
  EXPECT_EQ((*start)["source"], "local");
  EXPECT_EQ(routed.page->findChild<QLabel *>("player-mode")->text(), "本机文件播放");
  EXPECT_TRUE(routed.page->state().isActive());
}

// The task is added with isVideo false. The page then shows the file name in the centre panel,
// creates no native surface and leaves the video area at 16:9.
TEST(PlayerPageFlowTest, AudioFileShowsTheMusicPanel) {
  PageWorld world;
  world.addTask("a1", PlayerTaskStatus::completed, testMedia().mp3, false);
  RoutedPage routed(world, QStringLiteral("/player?taskId=a1"));
  ASSERT_TRUE(waitUntil([&] { return world.trackedEvent("play_start") != nullptr; }));
  EXPECT_EQ((*world.trackedEvent("play_start"))["file_type"], "audio");
  ASSERT_TRUE(waitUntil([&] { return routed.page->state().fields().surfaceEnabled; }));
  // Gives pending view updates a chance to run, so the missing surface below is not merely one
  // that has yet to be built.
  spinEventLoop(20);
  EXPECT_EQ(centreMessage(routed.page), "clip.mp3");
  EXPECT_DOUBLE_EQ(routed.page->videoArea()->aspectRatio(), 16.0 / 9.0);
  EXPECT_EQ(routed.page->findChild<QWidget *>("player-native-surface"), nullptr);
}

// Stands in for a download in progress: the file has its full size from the start but holds only
// zeros, so its size says nothing about whether it can be played. The directory and the file go
// away with this object.
struct GrowingFile {
  QTemporaryDir dir;
  // Built from dir, so dir has to stay declared above it.
  QString path = dir.filePath("growing.mp4");
  QByteArray clip;
  GrowingFile() {
    QFile source(testMedia().mp4MoovLast);
    source.open(QIODevice::ReadOnly);
    clip = source.readAll();
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(clip.size(), '\0'));  // preallocated as an engine does
  }
  void finish() {
    QFile file(path);
    // ReadWrite does not truncate, while WriteOnly alone would cut the file to nothing under a
    // page that is reading it. Writing starts at offset 0, and the clip is exactly as long as the
    // zeros it replaces.
    file.open(QIODevice::ReadWrite);
    file.write(clip);
  }
};

TEST(PlayerPageFlowTest, DownloadingFileWaitsInThePreparingViewThenPlays) {
  PageWorld world;
  GrowingFile growing;
  world.addTask("t2", PlayerTaskStatus::downloading, growing.path);
  RoutedPage routed(world, QStringLiteral("/player?taskId=t2"));
  // The file is finished only after the page is known to be waiting. Finishing it earlier could
  // let the check pass at once, and the preparing view would never be seen.
  ASSERT_TRUE(waitUntil([&] { return routed.page->state().fields().waitingForReadiness; }));
  EXPECT_EQ(routed.page->state().fields().readinessMessage, "正在下载视频头部，数据就绪后自动开始播放…");
  EXPECT_NE(routed.page->findChild<QWidget *>("player-preparing"), nullptr);

  growing.finish();
  ASSERT_TRUE(waitUntil([&] { return world.player->currentState().playbackState == NativePlaybackState::playing; }));
  EXPECT_EQ((*world.trackedEvent("play_start"))["source"], "streaming");
  EXPECT_EQ(routed.page->findChild<QLabel *>("player-mode")->text(), "边下边播");
  EXPECT_TRUE(world.reported.empty());
}

// Closing during the readiness wait has to cancel the wait, release the session and pop the page,
// each once, however often closing is asked for.
TEST(PlayerPageFlowTest, LeavingWhilePreparingReleasesTheSessionOnce) {
  PageWorld world;
  GrowingFile growing;
  world.addTask("t3", PlayerTaskStatus::downloading, growing.path);
  RoutedPage routed(world, QStringLiteral("/player?taskId=t3"));
  ASSERT_TRUE(waitUntil([&] { return routed.page->state().fields().waitingForReadiness; }));
  routed.page->state().requestClose();
  routed.page->state().requestClose();  // a second back while leaving does nothing more
  ASSERT_TRUE(waitUntil([&] { return world.pops > 0; }));
  // Runs the loop a little longer after the first pop, so a late second pop or release would still
  // be counted by the checks below.
  spinEventLoop(50);
  EXPECT_EQ(world.pops, 1);
  EXPECT_EQ(world.downloads.releaseCount("t3"), 1);
  EXPECT_TRUE(world.reported.empty());  // the cancelled wait is no failure
  EXPECT_TRUE(routed.page->state().fields().released);
  delete routed.page.data();  // the router would now close it: dispose releases nothing twice
  EXPECT_EQ(world.downloads.releaseCount("t3"), 1);
}

// Three signals write into one list, and the list must come out in the exit order: surface off,
// session released while the player is still open, player disposed.
TEST(PlayerPageFlowTest, LeavingTakesTheSurfaceAwayThenReleasesThenDisposes) {
  PageWorld world;
  world.addTask("t4", PlayerTaskStatus::completed, testMedia().mp4);
  RoutedPage routed(world, QStringLiteral("/player?taskId=t4"));
  ASSERT_TRUE(waitUntil([&] { return world.player->currentState().playbackState == NativePlaybackState::playing; }));
  // The listeners are connected only once the clip plays, so the signals sent while opening do not
  // enter the list.
  QStringList order;
  PlayerPageState &state = routed.page->state();
  QObject::connect(&state, &PlayerPageState::changed, [&] {
    // The signal also fires for other changes of the state, so only the first time the surface is
    // found off is noted.
    if (!state.fields().surfaceEnabled && !order.contains("surface")) order << "surface";
  });
  QObject::connect(&world.downloads, &PlayerDownloadsPort::sessionsChanged, [&] {
    // There is no check for an earlier entry here, unlike in the other two listeners: a second
    // release would add a fourth entry and fail the comparison.
    order << (world.player->currentPlayerId() ? "release (player still open)" : "release (player gone)");
  });
  QObject::connect(world.player.get(), &PlayerService::stateChanged, [&] {
    if (!world.player->currentPlayerId() && !order.contains("dispose")) order << "dispose";
  });
  state.requestClose();
  ASSERT_TRUE(waitUntil([&] { return world.pops == 1; }));
  EXPECT_EQ(order, QStringList({"surface", "release (player still open)", "dispose"}));
  EXPECT_FALSE(world.player->currentPlayerId().has_value());
}

TEST(PlayerPageFlowTest, ReadinessTimeoutShowsItsTextAndRetryStartsAgain) {
  PageWorld world;
  // With zero seconds allowed, the wait on a file of zeros gives up without a real delay. The same
  // 0 shows up in the expected message.
  world.config["streaming.prebufferSeconds"] = 0;
  GrowingFile growing;
  world.addTask("t5", PlayerTaskStatus::downloading, growing.path);
  RoutedPage routed(world, QStringLiteral("/player?taskId=t5"));
  ASSERT_TRUE(waitUntil([&] { return bool(routed.page->state().fields().openError); }));
  const QString timeout = QStringLiteral("等待视频索引超时（已等待 0 秒）。可以在传输页查看下载进度，稍后重试。");
  EXPECT_EQ(centreMessage(routed.page), timeout);
  ASSERT_EQ(world.reported.size(), 1u);
  EXPECT_EQ(world.reported[0].first, "readiness_timeout");
  EXPECT_TRUE(routed.page->state().fields().openError->retryable());

  // The limit is still zero on the second try, so the file has to be complete before the button is
  // clicked.
  growing.finish();
  visiblePanel(routed.page)->actionButton()->click();
  ASSERT_TRUE(waitUntil([&] { return world.player->currentState().playbackState == NativePlaybackState::playing; }));
}

// A completed task skips the readiness wait, so a file that is no media fails in the player
// itself. The error therefore lands in playerError, where the timeout above lands in openError,
// and its button has a different text.
TEST(PlayerPageFlowTest, OpenFailureShowsTheVideoAreaErrorWithRetry) {
  PageWorld world;
  world.addTask("t6", PlayerTaskStatus::completed, testMedia().notMedia);
  RoutedPage routed(world, QStringLiteral("/player?taskId=t6"));
  ASSERT_TRUE(waitUntil([&] { return bool(routed.page->state().fields().playerError); }));
  ASSERT_EQ(world.reported.size(), 1u);
  EXPECT_EQ(world.reported[0].first, "open");
  EXPECT_EQ(centreMessage(routed.page), "播放出错了，请重试");  // the text of playerFailed
  EXPECT_EQ(visiblePanel(routed.page)->actionButton()->text(), "重试播放");
  // Only the top bar of the controls stays.
  EXPECT_TRUE(routed.page->controls()->topBar()->isVisibleTo(routed.page));
  EXPECT_FALSE(routed.page->controls()->centreButton()->isVisibleTo(routed.page));
}

// Answers detection with the catalog the test has filled in, whatever session it is asked about.
// The catalog may hold more than one track, as in the first test that uses it.
class OneTrackDetector final : public PlayerSubtitleDetector {
 public:
  SubtitleCatalog catalog;
  QCoro::Task<Result<SubtitleCatalog>> detect(PlayerStreamSession) override {
    co_return Result<SubtitleCatalog>(Success(catalog));
  }
};

// Describes a subtitle file beside the video without opening it: "/t/a.zh.srt" gives the name
// "a.zh.srt" and the id "local:/t/a.zh.srt". The bitmap flag is the caller's word and is not
// derived from the path.
SubtitleTrack localTrack(const QString &path, bool bitmap) {
  SubtitleTrack track;
  track.id = QStringLiteral("local:") + path;
  track.name = QFileInfo(path).fileName();
  track.source = SubtitleSourceType::local;
  track.format = subtitleFormatOfPath(path);
  track.language = QStringLiteral("zh");
  track.path = path;
  track.isBitmap = bitmap;
  return track;
}

TEST(PlayerPageFlowTest, AutoSelectedSubtitleIsRetriedUntilThePlayerListsIt) {
  PageWorld world(false);
  FakeClock clock;
  OneTrackDetector detector;
  detector.catalog.tracks = {localTrack("/t/a.sup", true), localTrack("/t/a.zh.srt", false)};
  // The second track is the one to select, so the unusable bitmap track in front of it must not
  // shift the choice.
  detector.catalog.autoSelected = detector.catalog.tracks[1];
  int selects = 0;
  // The first call gives 1 > 1, a refusal, and the second gives 2 > 1, a success.
  world.scripted().selectSucceeds = [&selects](const QString &) { return ++selects > 1; };
  world.addTask("t7", PlayerTaskStatus::completed, "/t/a.mp4");
  PlayerPageEnv env = world.env(&clock);
  env.subtitles = &detector;
  PlayerPage page(env, QStringLiteral("t7"), std::nullopt, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return selects == 1; }));
  // The bitmap track is never handed over: the text track is the first file.
  EXPECT_EQ(page.state().fields().playerTracks.files().size(), 1);
  // Each round is one retry pause. The player's track list arrives just before the third, so the
  // first two retries find nothing to select and the third succeeds.
  for (int poll = 1; poll <= 3; ++poll) {
    if (poll == 3) {
      NativePlayerTrackSet set;
      set.tracks = {{"ext:0", "中文", "zh", "srt", NativeSubtitleSource::external}};
      emit world.backend->tracksEvent(kPlayerPageId, set);
    }
    clock.advance(250ms);
    // The fake clock moves only when advanced. The loop must run in between so that the woken
    // coroutine can do its work and set its next timer before the following advance.
    spinEventLoop(5);
  }
  ASSERT_TRUE(waitUntil([&] { return world.logs->contains("subtitle auto-selected after retry"); }, 2000));
  const auto logged = world.logs->find("subtitle auto-selected after retry", "player.autoSubtitle");
  // Retries count the pauses, not the calls to the player: three pauses, yet only two select
  // calls, the refused first one and the one that worked.
  EXPECT_EQ(logged[0].data["retries"], 3);
  EXPECT_EQ(logged[0].data["trackId"], "ext:0");
  EXPECT_EQ(selects, 2);
  ASSERT_NE(world.trackedEvent("subtitle_select"), nullptr);
  EXPECT_EQ((*world.trackedEvent("subtitle_select"))["provider"], "local");
  EXPECT_FALSE(page.state().fields().playerError);
}

// A page that goes while its work waits on timers (the surface's first frames, a subtitle retry) ends that
// work: nothing is left waiting on a timer that would otherwise hold the suspended coroutines for good.
TEST(PlayerPageFlowTest, LeavingEndsTheWaitsOfThePagesOwnWork) {
  PageWorld world(false);
  FakeClock clock;
  OneTrackDetector detector;
  detector.catalog.tracks = {localTrack("/t/a.zh.srt", false)};
  detector.catalog.autoSelected = detector.catalog.tracks[0];
  int selects = 0;
  // Refuses the first five calls, so the retry is still waiting when the page goes.
  world.scripted().selectSucceeds = [&selects](const QString &) { return ++selects > 5; };
  world.addTask("t8", PlayerTaskStatus::completed, "/t/a.mp4");
  PlayerPageEnv env = world.env(&clock);
  env.subtitles = &detector;
  {
    // The inner scope destroys the page while both waits are pending; the clock, the detector and
    // the world outlive it.
    PlayerPage page(env, QStringLiteral("t8"), std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return selects == 1; }));
    ASSERT_GE(clock.pendingTimers(), 2);  // the surface's frames and the retry pause, at least
    EXPECT_FALSE(page.state().fields().surfaceEnabled);
  }
  EXPECT_EQ(clock.pendingTimers(), 0);
  // Ten seconds would cover many retry pauses, so a count that stays at 1 shows that nothing
  // resumed after the page was gone.
  clock.advance(10s);
  EXPECT_EQ(selects, 1);
}

}  // namespace
}  // namespace ovra::testing
