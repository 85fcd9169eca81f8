// The controls overlay, the gestures, the previews and the playback info card, as tables where they are.
#include "app/player/ui/player_controls.h"
#include "app/player/ui/player_views.h"
#include "player_page_test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// A page over the scripted backend, opened on a completed task and told it is playing.
struct ControlsTest : ::testing::Test {
  PageWorld world{false};
  // Declared after the world so that it is destroyed before it; the page works on the environment
  // the world hands out.
  std::unique_ptr<PlayerPage> page;

  // Returns once the page has reported play_start and knows the player's volume. The tests drive
  // the page right away, and a volume drag starts from that known volume.
  void open(PlayerTaskStatus status = PlayerTaskStatus::completed, const QString &path = testMedia().mp4) {
    world.addTask("c1", status, path);
    page = std::make_unique<PlayerPage>(world.env(), QStringLiteral("c1"), std::nullopt, std::nullopt);
    page->resize(800, 400);
    ASSERT_TRUE(waitUntil([&] { return world.trackedEvent("play_start") != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return page->state().fields().playerVolume.has_value(); }));
  }
  // Plays the part of the backend: emits one state event, with the playing flag derived from the
  // playback state so that the two cannot contradict each other. Fields not set here keep their
  // defaults.
  void playAt(PlayerDuration position, PlayerDuration duration,
              NativePlaybackState playback = NativePlaybackState::playing) {
    NativePlayerState state;
    state.playbackState = playback;
    state.playing = playback == NativePlaybackState::playing;
    state.position = position;
    state.duration = duration;
    emit world.backend->stateEvent(kPlayerPageId, state);
  }
  // Looks the card up by its object name; Qt returns null when the page has no such child.
  PlayerPreviewCard *preview(const char *key) const { return page->findChild<PlayerPreviewCard *>(key); }
};

// Parts of a second are cut, not rounded, so 59999 ms stays at 00:59. Hours appear when there are
// any and are not padded: 3725 s is 1 h, 2 min and 5 s. Negative positions show as zero.
TEST(PlaybackTimeTextTest, MinutesAndHours) {
  const std::vector<std::pair<PlayerDuration, const char *>> cases{
      {0s, "00:00"}, {75s, "01:15"}, {3725s, "1:02:05"}, {59999ms, "00:59"}, {36000s, "10:00:00"}, {-5s, "00:00"}};
  for (const auto &[position, text] : cases) {
    EXPECT_EQ(formatPlaybackTime(position), text);
  }
}

TEST_F(ControlsTest, SeekDragPreviewsAndSeeksOnlyPastOneSecond) {
  open();
  playAt(100s, 600s);
  PlayerPageState &state = page->state();
  state.onSeekDragStart(0);
  // The drag covers 400 of 800 px, so 45 of the 90 s span. From 100 s that leads to 145 s, shown
  // as 02:25.
  state.onSeekDragUpdate(400, 800);  // half the width: half of 90 s
  EXPECT_TRUE(preview("player-seek-preview")->isVisibleTo(page.get()));
  EXPECT_EQ(preview("player-seek-preview")->headline(), "+45 秒");
  EXPECT_EQ(preview("player-seek-preview")->detail(), "02:25 / 10:00");
  EXPECT_EQ(preview("player-seek-preview")->iconName(), "fast-forward");
  state.onSeekDragUpdate(-100000, 800);  // never below 0
  EXPECT_EQ(state.fields().seekTarget, 0s);
  // Goes back to the first point: the target follows the latest update, so having run into the
  // limit at 0 leaves no trace.
  state.onSeekDragUpdate(400, 800);
  state.onSeekDragEnd();
  ASSERT_TRUE(waitUntil([&] { return world.scripted().calls.contains("seek player-page 145000ms"); }));

  // The number of backend calls so far. An unchanged number after the short drag proves that no
  // seek was sent.
  const qsizetype calls = world.scripted().calls.size();
  state.onSeekDragStart(400);
  // From 400 to 396 is -4 of 800 px, and -4 / 800 x 90 s = -0.45 s. The headline cuts this to
  // whole seconds but keeps the sign and the rewind icon.
  state.onSeekDragUpdate(396, 800);  // 0.45 s back
  EXPECT_EQ(preview("player-seek-preview")->headline(), "-0 秒");
  EXPECT_EQ(preview("player-seek-preview")->iconName(), "rewind");
  state.onSeekDragEnd();
  // A seek would be sent asynchronously, so the loop runs for a moment before the calls are
  // counted.
  spinEventLoop(20);
  EXPECT_EQ(world.scripted().calls.size(), calls);  // nothing sought
  EXPECT_FALSE(preview("player-seek-preview")->isVisibleTo(page.get()));
}

TEST_F(ControlsTest, SwipeSpansAreClampedToTheirRanges) {
  open();
  playAt(0s, 3600s);
  struct Case {
    qint64 seekSetting;
    PlayerDuration span;
    qint64 volumeSetting;
    double shownAfterFullHeight;  // from 50, dragged up over the whole height
  };
  // A seek span of 10 is raised to 30 s and one of 1000 is lowered to 300 s, while 90 passes
  // unchanged. A volume span of 5 is raised to 20, giving 50 + 20 = 70; the wider spans run into
  // the volume limit of 100.
  for (const Case &c : std::vector<Case>{{10, 30s, 5, 70}, {1000, 300s, 500, 100}, {90, 90s, 100, 100}}) {
    // The settings change while the page is open, and the drags below must already use them: the
    // spans are read for each drag, not once per page.
    world.config["player.seek.swipeSpanSeconds"] = c.seekSetting;
    world.config["player.volume.swipeSpanPercent"] = c.volumeSetting;
    page->state().onSeekDragStart(0);
    EXPECT_EQ(page->state().fields().seekSpan, c.span) << c.seekSetting;
    // Cancelling ends the drag without a seek, so the next row starts afresh. The volume drag
    // below is cancelled for the same reason, and its next start is from 50 again.
    page->state().onSeekDragCancel();
    page->state().onVolumeDragStart(400);
    page->state().onVolumeDragUpdate(0, 400);
    EXPECT_DOUBLE_EQ(page->state().fields().volumeShown, c.shownAfterFullHeight) << c.volumeSetting;
    page->state().onVolumeDragCancel();
  }
}

TEST_F(ControlsTest, VolumeDragPreviewsAndAppliesInSteps) {
  open();
  playAt(10s, 60s);
  PlayerPageState &state = page->state();
  state.onVolumeDragStart(400);
  // Moving up from 400 to 300 is a quarter of the height, so 25 points on top of the starting 50.
  state.onVolumeDragUpdate(300, 400);  // a quarter of the height up
  EXPECT_EQ(preview("player-volume-preview")->headline(), "音量 75%");
  EXPECT_EQ(preview("player-volume-preview")->iconName(), "volume-2");
  // Already sent while the finger is still down: the volume follows the drag, unlike a seek, which
  // waits for the end.
  EXPECT_TRUE(world.scripted().calls.contains("setVolume 75"));
  awaitTask(state.onVolumeDragEnd());
  EXPECT_EQ(state.fields().playerVolume, 75);
  EXPECT_FALSE(preview("player-volume-preview")->isVisibleTo(page.get()));

  PlayerPreviewCard card(QStringLiteral("card"));
  // The icon follows the rounded volume: 0.4 rounds to 0 and shows as muted, 49.4 rounds to 49 and
  // stays on the low icon, and 49.5 rounds to 50 and gets the loud one.
  for (const auto &[volume, icon] : std::vector<std::pair<double, const char *>>{{0, "volume-x"},
                                                                                 {0.4, "volume-x"},
                                                                                 {1, "volume-1"},
                                                                                 {49.4, "volume-1"},
                                                                                 {49.5, "volume-2"},
                                                                                 {100, "volume-2"}}) {
    card.showVolume(volume);
    EXPECT_EQ(card.iconName(), icon) << volume;
  }
}

TEST_F(ControlsTest, LockedOverlayShowsOnlyUnlock) {
  open();
  playAt(10s, 60s);
  page->state().toggleLock();
  PlayerControlsOverlay *controls = page->controls();
  EXPECT_TRUE(controls->isVisibleTo(page.get()));
  EXPECT_TRUE(controls->unlockButton()->isVisibleTo(page.get()));
  EXPECT_EQ(controls->unlockButton()->label(), "解除锁定");
  EXPECT_FALSE(controls->topBar()->isVisibleTo(page.get()));
  EXPECT_FALSE(controls->centreButton()->isVisibleTo(page.get()));
  // The tap surface is hidden as well while locked, which is why the next step calls the tap
  // handler directly.
  EXPECT_FALSE(page->findChild<QWidget *>("player-surface-tap")->isVisibleTo(page.get()));
  page->state().onSurfaceTap();  // taps do nothing while locked
  EXPECT_TRUE(page->state().fields().controlsVisible);
  page->state().toggleLock();
  EXPECT_TRUE(controls->centreButton()->isVisibleTo(page.get()));
  // The state from before the lock still applies: the file is playing, so the centre button offers
  // to pause.
  EXPECT_EQ(controls->centreButton()->label(), "暂停");
}

TEST_F(ControlsTest, EndedFileReplaysOnceFromTheStart) {
  open();
  playAt(60s, 60s, NativePlaybackState::ended);
  EXPECT_EQ(page->controls()->centreButton()->iconName(), "rotate-ccw");
  // One copy of the ended state serves both presses, as if the second came before the backend had
  // reported anything new. The page itself has to remember that a replay is under way.
  NativePlayerState ended = world.player->currentState();
  page->state().togglePlayPause(ended);
  page->state().togglePlayPause(ended);  // a second press while replaying starts nothing
  ASSERT_TRUE(waitUntil([&] { return world.scripted().calls.contains("play player-page"); }));
  EXPECT_EQ(world.scripted().calls.count("seek player-page 0ms"), 1);
}

TEST_F(ControlsTest, BufferGuardHoldsOnAScriptedAnswerAndPlayClearsIt) {
  // A downloading task whose file is already whole: readiness passes at once, the guard then decides.
  world.downloads.setBufferAheadAnswer([](qint64, qint64) { return std::optional<qint64>(0); });
  // The scripted answer of 0 was set before this open, so the guard finds nothing buffered ahead
  // from its first question on.
  open(PlayerTaskStatus::downloading);
  playAt(1s, 3s);
  ASSERT_TRUE(waitUntil([&] { return page->state().fields().bufferHold; }));
  EXPECT_TRUE(world.scripted().calls.contains("pause player-page"));
  EXPECT_TRUE(page->controls()->findChild<QLabel *>("player-buffer-hold")->isVisibleTo(page.get()));
  page->state().togglePlayPause(world.player->currentState());
  // Checked without waiting: the press has to clear the hold at once, not when the backend
  // answers.
  EXPECT_FALSE(page->state().fields().bufferHold);
}

TEST(PlaybackInfoPanelTest, StatusLinesAndTaskActions) {
  FakeDownloadsPort downloads;
  const FakeDownloadsPort::TaskFile file{"r", "r_0", "a.mp4", "/d/a.mp4", 2097152, true};
  PlayerStreamSession session;
  session.taskId = "t";
  session.priorityRequests = 3;
  struct Case {
    std::optional<PlayerTaskEntry> task;
    const char *status;
    const char *action;
  };
  // Sizes are in binary units: 1048576 of 2097152 bytes is 1 MB of 2 MB, and 524288 bytes per
  // second is 512 KB/s. An unknown speed shows as "--". Paused and downloading tasks offer an
  // action, while failed, verifying and absent ones offer none.
  const std::vector<Case> cases{
      {PlayerTaskEntry{"t", PlayerTaskStatus::paused, 0.5, 1048576, 2097152, std::nullopt},
       "已下载 1 MB / 2 MB · 已暂停", "继续下载"},
      {PlayerTaskEntry{"t", PlayerTaskStatus::downloading, 0.5, 1048576, 2097152, 524288},
       "已下载 1 MB / 2 MB · 512 KB/s", "暂停下载"},
      {PlayerTaskEntry{"t", PlayerTaskStatus::downloading, 0, 0, 2097152, std::nullopt}, "已下载 0 B / 2 MB · --",
       "暂停下载"},
      {PlayerTaskEntry{"t", PlayerTaskStatus::failed, 0.5, 1048576, 2097152, std::nullopt},
       "已下载 1 MB / 2 MB · 已失败", ""},
      {PlayerTaskEntry{"t", PlayerTaskStatus::verifying, 0.5, 1048576, 2097152, std::nullopt},
       "已下载 1 MB / 2 MB · 校验中", ""},
      {std::nullopt, "任务状态不可用", ""},
  };
  for (const Case &c : cases) {
    FakeDownloadsPort port;
    // The last row adds no task, so the panel has a session whose task the port does not know.
    if (c.task) port.putTask(*c.task, file);
    PlaybackInfoPanel panel(session, &port, {});
    // QStringList::value gives an empty string for an index past the end, so a row without an
    // action can be compared with "" like the others.
    const QStringList lines = panel.lines();
    EXPECT_EQ(lines.value(0), "边下边播中");
    EXPECT_EQ(lines.value(1), c.status);
    EXPECT_EQ(lines.value(2), "播放区域已提升下载优先级（已下发 3 次）：播放器读到哪里，就先下哪里。");
    EXPECT_EQ(lines.value(3), c.action);
  }
}

TEST(PlaybackInfoPanelTest, ResumeFailureIsToasted) {
  FakeDownloadsPort port;
  port.putTask({"t", PlayerTaskStatus::paused, 0.5, 1, 2, std::nullopt}, {"r", "r_0", "a.mp4", "/a.mp4", 2, true});
  PlayerStreamSession session;
  session.taskId = "t";
  QStringList toasts;
  PlaybackInfoPanel panel(session, &port, [&toasts](const QString &text, PlayerToastTone) { toasts << text; });
  // Another caller resumes it first: the card's own resume is then refused.
  port.blockSignals(true);
  // While its signals are blocked the port cannot announce the change, so the panel still takes
  // the task for paused and its button still asks for a resume.
  awaitTask(port.resumeTask("t"));
  port.blockSignals(false);
  panel.findChild<QPushButton *>("playback-info-task-action")->click();
  // The refusal comes back through an asynchronous call, so the toast is waited for.
  ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }, 2000));
  EXPECT_EQ(toasts.first(), "当前状态不能继续");
}

TEST(PlayerPositionBarTest, DisabledWhileTheDurationIsUnknown) {
  PlayerPositionBar bar([](PlayerDuration) {});
  NativePlayerState state;
  state.position = 5s;
  bar.setState(state);
  EXPECT_FALSE(bar.slider()->isEnabled());
  EXPECT_EQ(bar.durationText(), "--:--");
  state.duration = 3725s;
  bar.setState(state);
  EXPECT_TRUE(bar.slider()->isEnabled());
  // The slider counts in milliseconds: 3725 s gives a maximum of 3725000.
  EXPECT_EQ(bar.slider()->maximum(), 3725000);
  EXPECT_EQ(bar.positionText(), "00:05");
  EXPECT_EQ(bar.durationText(), "1:02:05");
}

// A click on the bar seeks to the clicked point; a press held and dragged seeks to where it is let go.
TEST(PlayerPositionBarTest, AClickOnTheBarSeeksThereAndADragSeeksWhereItEnds) {
  std::vector<PlayerDuration> sought;
  PlayerPositionBar bar([&sought](PlayerDuration to) { sought.push_back(to); });
  bar.resize(600, 40);
  NativePlayerState state;
  state.position = 0s;
  // With a length of 100 s, one percent of the slider's width stands for one second, so the shares
  // used below read directly as seconds.
  state.duration = 100s;
  bar.setState(state);
  bar.show();
  QSlider *slider = bar.slider();
  const auto xOf = [slider](double share) { return QPoint(int(slider->width() * share), slider->height() / 2); };

  QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, xOf(0.75));
  ASSERT_EQ(sought.size(), 1u);
  // The 3 s tolerance is three percent of the width, room for the handle and for rounding to whole
  // pixels.
  EXPECT_NEAR(double(std::chrono::duration_cast<std::chrono::milliseconds>(sought[0]).count()), 75000, 3000);

  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, xOf(0.25));
  // A quarter of 100 s is about 25 s. The prefix accepts 20 to 29 s, so a few pixels' difference
  // does not matter.
  EXPECT_TRUE(bar.positionText().startsWith("00:2")) << bar.positionText().toStdString();  // shows the pressed point
  QTest::mouseMove(slider, xOf(0.5));
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, xOf(0.5));
  // Still one seek more than before: pressing and moving changed the shown time, and the release
  // alone sought.
  ASSERT_EQ(sought.size(), 2u);
  EXPECT_NEAR(double(std::chrono::duration_cast<std::chrono::milliseconds>(sought[1]).count()), 50000, 3000);
}

}  // namespace
}  // namespace ovra::testing

namespace ovra::testing {
namespace {

// While the bottom bar shows, subtitles are raised above it; when the controls hide they go back down.
TEST_F(ControlsTest, SubtitlesStandAboveTheBottomBarWhileItShows) {
  open();
  playAt(10s, 60s);
  // Reads the number from the latest lift sent to the backend. -1 means none was sent yet, which
  // keeps that case apart from a real lift of 0.
  const auto lastLift = [this]() -> int {
    const QStringList lifts = world.scripted().calls.filter("subtitleLift ");
    return lifts.isEmpty() ? -1 : lifts.last().section(' ', 1).toInt();
  };
  ASSERT_TRUE(page->state().fields().controlsVisible);
  const int cover = page->controls()->bottomCover();
  ASSERT_GT(cover, 0);
  ASSERT_TRUE(waitUntil([&] { return lastLift() > 0; }));
  // The lift is a percentage of the page height and the cover is in pixels, so both sides are
  // scaled by 100 to stay in whole numbers. On the 400 px page a bar of 90 px would need a lift of
  // at least 23, as 22 x 400 = 8800 falls short of 9000.
  EXPECT_GE(lastLift() * page->height(), 100 * cover);  // the whole bar is below the subtitles

  page->state().onSurfaceTap();  // hides the controls
  ASSERT_FALSE(page->state().fields().controlsVisible);
  ASSERT_TRUE(waitUntil([&] { return lastLift() == 0; }));
}

TEST_F(ControlsTest, CompletedDownloadMakesTheSessionLocalOnceAndKeepsTheModeLabel) {
  open(PlayerTaskStatus::downloading);
  int changes = 0;
  QObject::connect(&world.downloads, &PlayerDownloadsPort::sessionsChanged, [&changes] { ++changes; });
  world.downloads.updateTask({"c1", PlayerTaskStatus::completed, 1, 2097152, 2097152, std::nullopt});
  // The same completed update again: it must neither announce a second session change nor log a
  // second release.
  world.downloads.updateTask({"c1", PlayerTaskStatus::completed, 1, 2097152, 2097152, std::nullopt});
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(world.downloads.session("c1")->complete);
  EXPECT_EQ(world.logs->find("streaming release skipped").size(), 1u);
  EXPECT_EQ(page->findChild<QLabel *>("player-mode")->text(), "边下边播");  // the page's own copy stays live
}

TEST_F(ControlsTest, EscapeLeavesThroughTheCloseSequence) {
  open();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key before it returns, so the closing flag can be checked at once. The
  // page is popped later, when the close sequence has run, and the player must have been disposed
  // by then.
  QApplication::sendEvent(page.get(), &escape);
  EXPECT_TRUE(page->state().fields().closing);
  ASSERT_TRUE(waitUntil([&] { return world.pops == 1; }));
  EXPECT_TRUE(world.scripted().calls.contains("dispose player-page"));
}

}  // namespace
}  // namespace ovra::testing

namespace ovra::testing {
namespace {

TEST(PlayerGestureSurfaceTest, SlopThenTheAxisLocks) {
  // All callbacks write into one list, so the comparison at the end checks their order and their
  // values together, and any extra call would show up.
  QStringList seen;
  PlayerGestureSurface::Callbacks callbacks;
  callbacks.tap = [&] { seen << "tap"; };
  callbacks.seekStart = [&](double x) { seen << QStringLiteral("seekStart %1").arg(x); };
  callbacks.seekUpdate = [&](double x) { seen << QStringLiteral("seek %1").arg(x); };
  callbacks.seekEnd = [&] { seen << "seekEnd"; };
  callbacks.volumeStart = [&](double y) { seen << QStringLiteral("volumeStart %1").arg(y); };
  callbacks.volumeUpdate = [&](double y) { seen << QStringLiteral("volume %1").arg(y); };
  callbacks.volumeEnd = [&] { seen << "volumeEnd"; };
  PlayerGestureSurface surface(callbacks);
  surface.resize(400, 300);
  surface.show();
  // Presses at the first point, moves through the rest and releases at the last one, so a list of
  // two points is a press, one move and a release.
  const auto drag = [&](std::vector<QPoint> points) {
    QTest::mousePress(&surface, Qt::LeftButton, {}, points.front());
    for (size_t i = 1; i < points.size(); ++i) QTest::mouseMove(&surface, points[i]);
    QTest::mouseRelease(&surface, Qt::LeftButton, {}, points.back());
  };
  drag({{100, 100}, {105, 104}});              // within 8 px: a tap
  drag({{100, 100}, {120, 104}, {130, 200}});  // horizontal first: stays a seek
  drag({{100, 100}, {103, 80}, {200, 60}});    // vertical first: stays a volume drag
  // The start callbacks get the coordinate of the press, 100, not the point where the 8 px were
  // passed, so that first stretch counts towards the drag. In the second drag the move to (130,
  // 200) goes 96 px down and still reports just x = 130, because the axis is already locked.
  EXPECT_EQ(seen, QStringList({"tap", "seekStart 100", "seek 120", "seek 130", "seekEnd", "volumeStart 100",
                               "volume 80", "volume 60", "volumeEnd"}));
}

// On a wide page the waiting texts stay on one line each; they once wrapped at the narrow width a wrapping
// label picks for itself, leaving a lone character on a second line.
TEST(PlayerWaitingViewsTest, SentencesUseThePageWidthBeforeWrapping) {
  PlayerStreamSession session;
  session.fileName = QStringLiteral("clip_b.mp4");
  PlayerPreparingView preparing(session, QStringLiteral("正在下载视频头部，数据就绪后自动开始播放…"));
  PlayerMessagePanel failed(
      "circle-slash", QStringLiteral("等待视频索引超时（已等待 8 秒）。可以在传输页查看下载进度，稍后重试。"),
      QStringLiteral("重试"), [] {}, false);
  for (QWidget *view : {static_cast<QWidget *>(&preparing), static_cast<QWidget *>(&failed)}) {
    view->resize(1200, 700);
    view->show();
    // Lets Qt lay the widgets out; before that the label heights would not reflect the 1200 px
    // width.
    QApplication::processEvents();
    for (QLabel *label : view->findChildren<QLabel *>()) {
      SCOPED_TRACE(label->text().toStdString());
      // A label lower than two line spacings can hold just one line of text, so this fails as soon
      // as a sentence wraps.
      EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing());
    }
  }
}

}  // namespace
}  // namespace ovra::testing
