// The façade's own rules, over a backend whose answers the test sets.
#include "app/player/domain/player_track_naming.h"
#include "player_test_support.h"
#include "support/player/scripted_player.h"

#include <QUrl>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

// The service is built from the backend, so the backend must stay declared first: it is then
// constructed before the service and destroyed after it.
struct PlayerServiceTest : ::testing::Test {
  ScriptedPlayer backend;
  PlayerService service{backend};
};

// Disposing with nothing open counts as success, while the playback and subtitle calls fail with
// playerUnavailable. The empty call list shows that the service answers by itself.
TEST_F(PlayerServiceTest, CallsBeforeAnOpenNeverReachTheBackend) {
  EXPECT_TRUE(awaitTask(service.dispose()).isSuccess());
  // Every call is awaited while the list is being built, so all five have ended before the first
  // check.
  for (auto result : {awaitTask(service.play()), awaitTask(service.pause()), awaitTask(service.seek(1s)),
                      awaitTask(service.selectSubtitle("ext:0")), awaitTask(service.disableSubtitles())}) {
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error()->code(), AppErrorCode::playerUnavailable);
  }
  EXPECT_TRUE(backend.calls.isEmpty());
  // Reading the volume does not fail without a player; it answers 50.
  EXPECT_EQ(awaitTask(service.getVolume()).value(), 50.0);
}

// When opening fails, the service disposes of the same player id it tried to open, so no half-open
// player is left behind. The caller gets the error of the open, not the outcome of the clean-up,
// and no current id remains.
TEST_F(PlayerServiceTest, FailedOpenDisposesAndReportsTheOpenFailure) {
  backend.failOpen = true;
  const Result<void> result = awaitTask(service.open("/x.mp4", 0s, {}));
  ASSERT_TRUE(result.isFailure());
  EXPECT_EQ(result.error()->details()["operation"], "openNativePlayer");
  EXPECT_FALSE(service.currentPlayerId().has_value());
  EXPECT_EQ(backend.calls, QStringList({"open player-page /x.mp4", "dispose player-page"}));
}

// An event is matched by player id: one without an id is taken for the open player, one with a
// foreign id changes nothing.
TEST_F(PlayerServiceTest, EventsOfAnotherPlayerAreDropped) {
  ASSERT_TRUE(awaitTask(service.open("/x.mp4", 0s, {})).isSuccess());
  int emitted = 0;
  // Connected after the open, so signals sent while opening are not counted.
  QObject::connect(&service, &PlayerService::stateChanged, [&emitted] { ++emitted; });
  NativePlayerState paused;
  paused.playbackState = NativePlaybackState::paused;
  emit backend.stateEvent(QString(), paused);  // no id: accepted while a player is open
  EXPECT_EQ(service.currentState().playbackState, NativePlaybackState::paused);
  NativePlayerState playing;
  playing.playbackState = NativePlaybackState::playing;
  emit backend.stateEvent("other", playing);
  EXPECT_EQ(service.currentState().playbackState, NativePlaybackState::paused);
  // Only the paused event was announced; the dropped one must not emit either.
  EXPECT_EQ(emitted, 1);
}

// Known codes map to their own kind, while an unknown or empty code falls back to playerFailed. No
// player is opened here, so an error without an id is raised even then.
TEST_F(PlayerServiceTest, ErrorEventsBecomeNativeErrorsOfTheirKind) {
  const std::vector<std::pair<QString, AppErrorCode>> cases{{"PLAYER_FAILED", AppErrorCode::playerFailed},
                                                            {"TORRENT_NOT_FOUND", AppErrorCode::torrentNotFound},
                                                            {"NO_SUCH_CODE", AppErrorCode::playerFailed},
                                                            {"", AppErrorCode::playerFailed}};
  for (const auto &[code, kind] : cases) {
    AppErrorPtr received;
    // The slot writes to a variable local to this round. It is disconnected before the round ends,
    // or the next event would write through a dead reference.
    const auto connection =
        QObject::connect(&service, &PlayerService::errorRaised, [&received](const AppErrorPtr &e) { received = e; });
    emit backend.errorEvent(QString(), code, "boom");
    QObject::disconnect(connection);
    // Fatal on purpose: the checks below dereference the error.
    ASSERT_TRUE(received) << code.toStdString();
    EXPECT_EQ(received->code(), kind) << code.toStdString();
    EXPECT_EQ(received->as<NativeError>()->channel(), kPlayerChannel);
    EXPECT_EQ(received->message(), "boom");
  }
}

TEST(PlayerTypesTest, TextForms) {
  NativePlayerState state;
  state.position = 1500ms;
  EXPECT_EQ(state.toString(), "NativePlayerState(idle, 1500ms, playing: false, subtitle: null)");
  EXPECT_EQ(toString(NativePlaybackState::ended), "NativePlaybackState.ended");
  NativePlayerTrack track{"mk:3", "x", "", "srt", NativeSubtitleSource::embedded};
  EXPECT_EQ(track.toString(), "NativePlayerTrack(mk:3, embedded, und)");
  NativePlayerTrackSet set{{track}, QStringLiteral("mk:3")};
  EXPECT_EQ(set.toString(), "NativePlayerTrackSet(1 tracks, selected: mk:3)");
}

}  // namespace
}  // namespace ovra::testing

namespace ovra::testing {
namespace {

// Outer blanks are trimmed, addresses with a known scheme stay as they are, and a path becomes a
// percent-encoded file URI, with its space turned into "%20".
TEST(PlayerTrackNamingTest, MediaUriKeepsStreamSchemesAndTurnsPathsIntoFileUris) {
  const std::vector<std::pair<QString, QString>> cases{
      {"  https://127.0.0.1/a.mp4 ", "https://127.0.0.1/a.mp4"},
      {"rtsp://cam/1", "rtsp://cam/1"},
      {"file:///tmp/a.mp4", "file:///tmp/a.mp4"},
      {"/tmp/视频 1.mp4", "file:///tmp/%E8%A7%86%E9%A2%91%201.mp4"},
      // Prefixes are compared as written: an upper-case scheme is a (relative) path.
      {"HTTPS://x/a.mp4", QUrl::fromLocalFile("HTTPS://x/a.mp4").toString(QUrl::FullyEncoded)},
  };
  for (const auto &[input, expected] : cases) {
    EXPECT_EQ(mediaUriFor(input), expected) << input.toStdString();
  }
}

// Codec names are lower-cased and "webvtt" is shortened to "vtt"; names without a rule pass
// through, and a null or empty name becomes "unknown".
TEST(PlayerTrackNamingTest, FormatsAndExternalIndexes) {
  const std::vector<std::pair<std::optional<QString>, QString>> formats{
      {QStringLiteral("webvtt"), "vtt"},
      {QStringLiteral("ASS"), "ass"},
      {QStringLiteral("subrip"), "subrip"},
      {QStringLiteral("hdmv_pgs_subtitle"), "hdmv_pgs_subtitle"},
      {std::nullopt, "unknown"},
      {QString(), "unknown"},
      {QStringLiteral("mov_text"), "mov_text"}};
  for (const auto &[codec, expected] : formats) {
    EXPECT_EQ(subtitleFormatForCodec(codec), expected) << codec.value_or("<none>").toStdString();
  }
  EXPECT_EQ(externalTrackIndex("ext:12"), 12);
  // Only digits may follow "ext:". The sign and the blank matter because Qt's own number parsing
  // would accept "-1" and " 1".
  for (const char *id : {"ext:", "ext:-1", "ext:1a", "mk:1", "ext: 1"}) {
    EXPECT_FALSE(externalTrackIndex(QString::fromLatin1(id)).has_value()) << id;
  }
}

}  // namespace
}  // namespace ovra::testing
