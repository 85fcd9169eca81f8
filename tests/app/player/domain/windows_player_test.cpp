// The backend and the service over real libmpv on generated clips.
#include "app/player/ui/mpv_video_view.h"
#include "player_test_support.h"

#include <QFile>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

using WindowsPlayerTest = PlayerFixture;

// Gives the id of the first embedded track, or an empty string while the set holds none. The tests
// poll it until it is non-empty, because the kernel may list a file's own tracks some time after
// the open has succeeded.
QString embeddedTrackId(const NativePlayerTrackSet &set) {
  for (const NativePlayerTrack &track : set.tracks) {
    if (track.source == NativeSubtitleSource::embedded) {
      return track.id;
    }
  }
  return {};
}

// The mp4 carries one subtitle of its own and is opened with two external files, so the set must
// come to three tracks: the external ones in the order they were passed, then the embedded one.
TEST_F(WindowsPlayerTest, OpenPlaysWithDurationSizeAndTracksExternalFirst) {
  const Result<void> opened = openClip(testMedia().mp4, twoExternalFiles());
  ASSERT_TRUE(opened.isSuccess()) << opened.toString().toStdString();
  ASSERT_TRUE(waitForState(NativePlaybackState::playing));
  // Playing may be reported before the duration, the picture size and the embedded track are
  // known. Reading them without this wait would make the checks below depend on timing.
  ASSERT_TRUE(waitUntil([&] {
    const NativePlayerState &s = service->currentState();
    return s.duration && s.videoWidth > 0 && !embeddedTrackId(service->currentTrackSet()).isEmpty();
  }));

  const NativePlayerState state = service->currentState();
  // The count is in microseconds, so dividing by 1e6 gives seconds to compare with the clip's
  // length, within 0.2 s.
  EXPECT_NEAR(double(state.duration->count()) / 1e6, TestMedia::kSeconds, 0.2);
  EXPECT_EQ(state.videoWidth, TestMedia::kWidth);
  EXPECT_EQ(state.videoHeight, TestMedia::kHeight);
  EXPECT_EQ(service->currentPlayerId(), kPlayerPageId);

  const NativePlayerTrackSet set = service->currentTrackSet();
  ASSERT_EQ(set.tracks.size(), 3);
  // An external id is "ext:" plus the file's index in the list given to the open, and
  // selectSubtitle takes the same id back.
  EXPECT_EQ(set.tracks[0].id, "ext:0");
  EXPECT_EQ(set.tracks[0].label, "SRT file");
  EXPECT_EQ(set.tracks[0].format, "srt");
  EXPECT_EQ(set.tracks[1].id, "ext:1");
  EXPECT_EQ(set.tracks[1].label, "clip.ass");  // no label: the file name
  EXPECT_EQ(set.tracks[1].format, "ass");
  EXPECT_TRUE(set.tracks[2].id.startsWith("mk:"));
  EXPECT_EQ(set.tracks[2].language, "eng");
  EXPECT_EQ(set.tracks[2].source, NativeSubtitleSource::embedded);
  // Listing tracks selects none of them: no subtitle is on until a caller asks for one.
  EXPECT_FALSE(set.selectedId.has_value());

  const auto opens = logs->find(QStringLiteral("native player opened local file"), QStringLiteral("player.service"));
  // One open writes one log entry, whose subtitle count covers the two external files and not the
  // embedded track.
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].data["playerId"], "player-page");
  EXPECT_EQ(opens[0].data["subtitles"], 2);
  EXPECT_EQ(opens[0].data["live"], false);
}

TEST_F(WindowsPlayerTest, SelectedTracksShowTheirCueInTheView) {
  MpvVideoView view(&backend->kernel());
  ASSERT_TRUE(openClip(testMedia().mp4, twoExternalFiles()).isSuccess());
  // The embedded id exists once the kernel has listed the track; selecting it earlier is refused,
  // as BadCallsFailWithTheirTexts shows for an unlisted id.
  ASSERT_TRUE(waitUntil([&] { return !embeddedTrackId(service->currentTrackSet()).isEmpty(); }));
  const QString embedded = embeddedTrackId(service->currentTrackSet());

  ASSERT_TRUE(awaitTask(service->selectSubtitle(embedded)).isSuccess());
  // A successful selection does not mean the cue is on screen yet, so the view's text is polled
  // for up to four seconds.
  EXPECT_TRUE(waitUntil([&] { return view.subtitleText() == "EMBEDDED CUE"; }, 4000));
  EXPECT_EQ(service->currentState().selectedSubtitleId, embedded);

  // The kernel reports the loaded file as its own selection: ours stays the external id.
  ASSERT_TRUE(awaitTask(service->seek(600ms)).isSuccess());
  ASSERT_TRUE(awaitTask(service->selectSubtitle(QStringLiteral("ext:1"))).isSuccess());
  EXPECT_TRUE(waitUntil([&] { return view.subtitleText() == "EXTERNAL ASS CUE"; }, 4000));
  // Gives late track reports from the kernel time to arrive. Checked at once, the id could look
  // right and still be overwritten a moment later.
  spinEventLoop(100);
  EXPECT_EQ(service->currentTrackSet().selectedId, "ext:1");
  // The set tells the selection twice, as selectedId and as a flag on the track, and the two must
  // agree.
  EXPECT_TRUE(service->currentTrackSet().find("ext:1")->selected);

  ASSERT_TRUE(awaitTask(service->disableSubtitles()).isSuccess());
  EXPECT_TRUE(waitUntil([&] { return view.subtitleText().isEmpty(); }, 4000));
  EXPECT_FALSE(service->currentState().selectedSubtitleId.has_value());
}

TEST_F(WindowsPlayerTest, EndsAndReplaysThenDisposesToIdle) {
  ASSERT_TRUE(openClip(testMedia().mp4).isSuccess());
  ASSERT_TRUE(waitForState(NativePlaybackState::playing));
  // Jumps close to the end so that the ended state comes soon, without playing the whole clip.
  ASSERT_TRUE(awaitTask(service->seek(2900ms)).isSuccess());
  ASSERT_TRUE(waitForState(NativePlaybackState::ended));

  // Replaying takes two calls, a seek back to the start and then a play, since the file stays open
  // after it has ended.
  ASSERT_TRUE(awaitTask(service->seek(0ms)).isSuccess());
  ASSERT_TRUE(awaitTask(service->play()).isSuccess());
  ASSERT_TRUE(waitForState(NativePlaybackState::playing));
  // The old position was at least 2.9 s, so a value below 2 s shows that playback really went
  // back.
  EXPECT_LT(service->currentState().position, 2s);

  ASSERT_TRUE(awaitTask(service->dispose()).isSuccess());
  EXPECT_FALSE(service->currentPlayerId().has_value());
  EXPECT_FALSE(backend->openPlayerId().has_value());
  // The idle state is waited for rather than read, as it may arrive after dispose has returned.
  // The comparison below then covers the whole state, so no position, duration or selection of the
  // old file may remain.
  ASSERT_TRUE(waitForState(NativePlaybackState::idle));
  EXPECT_EQ(service->currentState(), NativePlayerState::idle());
}

// The kernel keeps its pause flag from one file to the next; an open must still start playing.
TEST_F(WindowsPlayerTest, OpenPlaysAfterAPausedFileWhetherDisposedOrNot) {
  ASSERT_TRUE(openClip(testMedia().mp4).isSuccess());
  ASSERT_TRUE(waitForState(NativePlaybackState::playing));
  // The first round opens the mkv over the paused mp4. The second pauses that mkv, disposes the
  // player and opens the mkv again, so both ways into an open start from a paused kernel.
  for (const bool disposeFirst : {false, true}) {
    SCOPED_TRACE(disposeFirst ? "disposed first" : "opened over it");
    ASSERT_TRUE(awaitTask(service->pause()).isSuccess());
    ASSERT_TRUE(waitForState(NativePlaybackState::paused));
    if (disposeFirst) {
      ASSERT_TRUE(awaitTask(service->dispose()).isSuccess());
    }
    ASSERT_TRUE(openClip(testMedia().mkv).isSuccess());
    EXPECT_TRUE(waitForState(NativePlaybackState::playing));
  }
}

TEST_F(WindowsPlayerTest, BadCallsFailWithTheirTexts) {
  // No open player: refused before the backend is asked.
  const Result<void> early = awaitTask(service->play());
  ASSERT_TRUE(early.isFailure());
  EXPECT_EQ(early.error()->code(), AppErrorCode::playerUnavailable);
  EXPECT_EQ(early.error()->message(), "播放器尚未打开本机文件");
  // Disposing with nothing open counts as success, so a caller can dispose without asking first
  // whether a player is open.
  EXPECT_TRUE(awaitTask(service->dispose()).isSuccess());

  // Volume works without media and is clamped.
  EXPECT_EQ(awaitTask(service->setVolume(150)).value(), 100);
  // The result carries the volume that was applied, not the one asked for: 150 gives 100 and -5
  // gives 0.
  EXPECT_EQ(awaitTask(service->setVolume(-5)).value(), 0);
  EXPECT_EQ(awaitTask(service->setVolume(40)).value(), 40);
  EXPECT_EQ(awaitTask(service->getVolume()).value(), 40);

  // Blank paths are refused with nothing emitted.
  int states = 0;
  QObject::connect(backend, &NativePlayer::stateEvent, [&states] { ++states; });
  const Result<void> blank = openClip(QStringLiteral("   "));
  ASSERT_TRUE(blank.isFailure());
  EXPECT_EQ(blank.error()->message(), "播放文件路径不能为空");
  EXPECT_EQ(blank.error()->details()["operation"], "openNativePlayer");
  // Runs the event loop briefly so that a state event still on its way would be counted before the
  // check for zero.
  spinEventLoop(50);
  EXPECT_EQ(states, 0);

  // With two external files the valid indexes are 0 and 1, which makes "ext:2" in the table the
  // first one past the end.
  ASSERT_TRUE(openClip(testMedia().mp4, twoExternalFiles()).isSuccess());
  struct Case {
    const char *name;
    // Holding a function rather than a task delays each call until the loop below runs it, so the
    // calls are made one after another.
    std::function<QCoro::Task<Result<void>>()> call;
    const char *message;
  };
  const std::vector<Case> cases{
      {"negative seek", [&] { return service->seek(-1ms); }, "播放位置不能小于 0"},
      {"external index past the files", [&] { return service->selectSubtitle("ext:2"); }, "字幕轨不存在"},
      {"external index not a number", [&] { return service->selectSubtitle("ext:ab"); }, "字幕轨不存在"},
      {"embedded id the kernel has not listed", [&] { return service->selectSubtitle("mk:99"); },
       "字幕轨尚未由播放内核载入"},
  };
  for (const Case &c : cases) {
    const Result<void> result = awaitTask(c.call());
    ASSERT_TRUE(result.isFailure()) << c.name;
    EXPECT_EQ(result.error()->code(), AppErrorCode::validationFailed) << c.name;
    EXPECT_EQ(result.error()->message(), QString::fromUtf8(c.message)) << c.name;
    const auto *native = result.error()->as<NativeError>();
    // The error must be a NativeError for its channel to be read, so a failed cast stops the test
    // before the pointer is used.
    ASSERT_NE(native, nullptr) << c.name;
    EXPECT_EQ(native->channel(), kPlayerChannel) << c.name;
  }
}

TEST_F(WindowsPlayerTest, FileThatIsNoMediaFailsRetryablyAndLeavesNothingOpen) {
  // External files are passed on purpose: they are what the track set still lists after the
  // failure.
  const Result<void> opened = openClip(testMedia().notMedia, twoExternalFiles());
  ASSERT_TRUE(opened.isFailure());
  EXPECT_EQ(opened.error()->code(), AppErrorCode::playerFailed);
  EXPECT_EQ(opened.error()->message(), "本机文件无法播放");
  EXPECT_TRUE(opened.error()->retryable());
  EXPECT_EQ(opened.error()->details()["operation"], "openNativePlayer");
  EXPECT_FALSE(service->currentPlayerId().has_value());
  // The service and the backend each keep an open player id, and a failed open must leave neither
  // set, or later calls would address a player that has no file.
  EXPECT_FALSE(backend->openPlayerId().has_value());
  EXPECT_EQ(backend->snapshot().playbackState, NativePlaybackState::idle);
  // The last track set still names the files of that open; the next open replaces them.
  EXPECT_EQ(backend->buildTrackSet().tracks.size(), 2);
  EXPECT_TRUE(logs->contains(QStringLiteral("Windows native player failed to open media")));

  // The kernel is still usable afterwards.
  ASSERT_TRUE(openClip(testMedia().mkv).isSuccess());
  EXPECT_TRUE(waitForState(NativePlaybackState::playing));
}

TEST_F(WindowsPlayerTest, MkvListsBothEmbeddedTracksWithTheirFormats) {
  ASSERT_TRUE(openClip(testMedia().mkv).isSuccess());
  // Both embedded tracks are waited for, because the checks below index the list directly.
  ASSERT_TRUE(waitUntil([&] { return service->currentTrackSet().tracks.size() == 2; }));
  const NativePlayerTrackSet set = service->currentTrackSet();
  EXPECT_EQ(set.tracks[0].format, "subrip");  // the codec's own name: it contains none of the format names
  EXPECT_EQ(set.tracks[0].language, "eng");
  EXPECT_EQ(set.tracks[1].format, "ass");
  EXPECT_EQ(set.tracks[1].label, "chi");  // no title: the language
}

TEST_F(WindowsPlayerTest, AudioFilePlaysWithoutVideoSize) {
  ASSERT_TRUE(openClip(testMedia().mp3).isSuccess());
  ASSERT_TRUE(waitForState(NativePlaybackState::playing));
  // A known duration shows that the file's properties have arrived. Without this wait a width of 0
  // could just mean that nothing was reported yet.
  ASSERT_TRUE(waitUntil([&] { return service->currentState().duration.has_value(); }));
  EXPECT_EQ(service->currentState().videoWidth, 0);
}

// No sound device to open (a missing one is named, so the test is the same on every machine): the file still
// plays, silently, rather than ending in an error.
TEST(WindowsPlayerAudioDevice, FilePlaysSilentlyWhenNoSoundDeviceOpens) {
  // Stands outside the fixture because it needs its own kernel options, so it also builds its own
  // log sink, backend and service.
  auto logs = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::debug, {logs});
  {
    // The inner block destroys the service and the backend before the logger is reconfigured, so
    // whatever they log while closing still goes to the capturing sink.
    WindowsPlayer backend(MpvKernel::Options{{"vo", "null"}, {"audio-device", "alsa/ovra-no-such-device"}});
    PlayerService service(backend);
    int errors = 0;
    QObject::connect(&backend, &NativePlayer::errorEvent, [&errors] { ++errors; });
    ASSERT_TRUE(awaitTask(service.open(testMedia().mp3, PlayerDuration(0), {})).isSuccess());
    // A position past 500 ms shows that time really advances without a device; a playing state
    // alone would not prove that.
    EXPECT_TRUE(waitUntil([&] { return service.currentState().position > PlayerDuration(500ms); }));
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(logs->contains(QStringLiteral("Windows playback kernel reported an error")));
  }
  // The logger is shared by the whole process, so it is set back to no extra sink for the tests
  // that follow.
  AppLogger::configure(LogLevel::info);
}

}  // namespace
}  // namespace ovra::testing
