/*
 * Runs the page's subtitle operations against a real player and real files in a temporary folder,
 * then checks the player's selection, the files on disk and what the host recorded. All tests but
 * the rescan one start from a film with two embedded tracks and two subtitle files beside it.
 * awaitTask carries an operation to its end, but the player reports its tracks and selection
 * later, so those are polled with waitUntil. Confirmation answers must be queued before the
 * operation that asks, since the host refuses when none is left.
 */
#include "subtitle_page_test_host.h"

#include "app/player/ui/mpv_video_view.h"
#include "app/subtitles/domain/subtitle_test_support.h"
#include "support/media/test_media.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using ovra::testing::awaitTask;
using ovra::testing::SubtitlePageTestHost;
using ovra::testing::testMedia;
using ovra::testing::waitUntil;

// Writes a single cue shown from 0.2 s to 2.8 s and hands the path back so the call can be used as
// a value. The file is closed when the QFile goes out of scope, so its content is on disk before
// the caller goes on.
QString writeSrt(const QString &path, const QString &cue) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("1\n00:00:00,200 --> 00:00:02,800\n%1\n").arg(cue).toUtf8());
  return path;
}

// The order of the members matters: state refers to host and ai to a row handed to state, so they
// are built in this order and state is destroyed before its host.
struct PanelFixture : ::testing::Test {
  SubtitlePageTestHost host;
  PlayerSubtitleState state{host};
  SubtitleAiRowState &ai = ovra::testing::attachAiRow(state, host);
  QTemporaryDir folder;
  QString video;

  // A playing MKV with its two embedded tracks and two subtitle files beside it.
  void openMovieWithSiblings() {
    video = folder.filePath(QStringLiteral("Movie.mkv"));
    // ASSERT needs a function returning void and ends only this helper, not the test that called
    // it.
    ASSERT_TRUE(QFile::copy(testMedia().mkv, video));
    // Both files must exist before openFile, because that is when the folder is searched.
    writeSrt(folder.filePath(QStringLiteral("Movie.en.srt")), QStringLiteral("SIBLING EN CUE"));
    writeSrt(folder.filePath(QStringLiteral("Movie.forced.srt")), QStringLiteral("SIBLING FORCED CUE"));
    host.openFile(PlayerSubtitleSession{QStringLiteral("t1"), video, QStringLiteral("Movie.mkv"), {}, {}, false, true});
    // Two embedded tracks and two sibling files make four; the player lists them some time after
    // the open.
    ASSERT_TRUE(waitUntil([&] { return host.player().currentTrackSet().tracks.size() == 4; }));
  }
  // Keeps the order of the panel, which the tests index into: 0 and 1 are the sibling files, 2 is
  // the first embedded track.
  QList<SubtitleChoice> loadedChoices() {
    QList<SubtitleChoice> out;
    for (const SubtitleChoice &c : state.subtitleChoices()) {
      if (c.loaded) {
        out.append(c);
      }
    }
    return out;
  }
  // Searches loaded and unloaded entries alike. An unknown id marks the test as failed and gives
  // back a default entry, so the caller still runs on.
  SubtitleChoice choiceById(const QString &id) {
    for (const SubtitleChoice &c : state.subtitleChoices()) {
      if (c.id == id) {
        return c;
      }
    }
    ADD_FAILURE() << "no entry " << id.toStdString();
    return {};
  }
};

TEST_F(PanelFixture, EntriesSelectShowTheirCueAndReportTheChoice) {
  openMovieWithSiblings();
  // The cue is read through a view on the same mpv kernel, which proves that the text is really
  // shown and not merely that an id is selected.
  MpvVideoView view(&host.backend().kernel());
  const QList<SubtitleChoice> loaded = loadedChoices();
  ASSERT_EQ(loaded.size(), 4);
  EXPECT_EQ(loaded[0].title, QStringLiteral("Movie.en.srt"));  // 90: the language named
  EXPECT_EQ(loaded[0].languageLabel, QStringLiteral("English"));
  EXPECT_EQ(loaded[1].title, QStringLiteral("Movie.forced.srt"));
  EXPECT_EQ(loaded[2].sourceLabel, QStringLiteral("内嵌字幕"));
  // Opening the film does not switch subtitles on by itself.
  EXPECT_FALSE(state.subtitlesOn());

  // ext:0 is the player's id for the first external file, here Movie.en.srt.
  awaitTask(state.selectSubtitleEntry(QStringLiteral("ext:0")));
  EXPECT_TRUE(waitUntil([&] { return view.subtitleText() == QStringLiteral("SIBLING EN CUE"); }));
  EXPECT_TRUE(state.subtitlesOn());
  // Exactly one event: the opening reported nothing, only the choice did.
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, QStringLiteral("subtitle_select"));
  EXPECT_EQ(host.events[0].second, (JsonMap{{"language", "en"}, {"provider", "local"}}));

  awaitTask(state.selectSubtitleEntry(loaded[2].id));
  EXPECT_TRUE(waitUntil([&] { return view.subtitleText() == QStringLiteral("MKV SRT CUE"); }));

  // Off, then on again: the first loaded text entry is chosen.
  awaitTask(state.setSubtitlesVisible(false));
  EXPECT_TRUE(state.subtitlesSwitchedOff());
  // The switched-off flag is set once the task is done, while the player's own selection may
  // follow later, hence the wait.
  EXPECT_TRUE(waitUntil([&] { return !state.subtitlesOn(); }));
  awaitTask(state.setSubtitlesVisible(true));
  EXPECT_FALSE(state.subtitlesSwitchedOff());
  // The embedded track was showing before the switch-off, yet ext:0 comes back: switching on
  // starts from the list and not from the last choice.
  EXPECT_TRUE(waitUntil([&] { return host.player().currentState().selectedSubtitleId == QStringLiteral("ext:0"); }));
}

TEST_F(PanelFixture, DeletionRefusalsDismissalAndDeletingTheShownFile) {
  openMovieWithSiblings();
  const QString english = folder.filePath(QStringLiteral("Movie.en.srt"));

  awaitTask(state.deleteSubtitleEntry(choiceById(loadedChoices()[2].id)));  // embedded
  EXPECT_EQ(host.toastTexts(), QStringList{QStringLiteral("内嵌 / 资源自带的字幕无法删除")});
  // An embedded track is refused before any question is asked.
  EXPECT_TRUE(host.confirms.empty());

  awaitTask(state.selectSubtitleEntry(QStringLiteral("ext:0")));
  ASSERT_TRUE(waitUntil([&] { return state.subtitlesOn(); }));
  // No answer is queued, so the host refuses; the file and the selection must both stay.
  awaitTask(state.deleteSubtitleEntry(choiceById(QStringLiteral("ext:0"))));  // dismissed
  ASSERT_EQ(host.confirms.size(), 1u);
  EXPECT_EQ(host.confirms[0].title, QStringLiteral("删除这个字幕文件？"));
  EXPECT_EQ(host.confirms[0].text, QStringLiteral("只删除这个字幕文件，视频文件不受影响。"));
  EXPECT_TRUE(QFileInfo::exists(english));
  EXPECT_TRUE(state.subtitlesOn());

  host.confirmAnswers = {true};
  awaitTask(state.deleteSubtitleEntry(choiceById(QStringLiteral("ext:0"))));
  EXPECT_FALSE(QFileInfo::exists(english));
  EXPECT_TRUE(state.subtitlesSwitchedOff());
  EXPECT_EQ(host.toasts.back(), std::make_pair(QStringLiteral("字幕文件已删除"), AppNoticeKind::success));
  // The catalog holds only the sibling files here, so 2 - 1 = 1, while the player also counts the
  // embedded tracks: 4 - 1 = 3.
  ASSERT_EQ(host.currentCatalog.tracks.size(), 1);
  // With nothing auto-selected the reload ends without a selection, so the forced file does not
  // take the place of the deleted one.
  EXPECT_FALSE(host.currentCatalog.autoSelected.has_value());
  ASSERT_TRUE(waitUntil([&] { return host.player().currentTrackSet().tracks.size() == 3; }));
  EXPECT_FALSE(state.subtitlesOn());
}

TEST_F(PanelFixture, TheAiSubtitleIsDeletedWithItsProducts) {
  openMovieWithSiblings();
  // Written after the film was opened, so the catalog does not know this file until the finished
  // translation brings it in.
  const QString ownExport = writeSrt(folder.filePath(QStringLiteral("Movie.zh.srt")), QStringLiteral("中文"));
  {
    // Recorded as the app's own export, as the translation controller does when it writes one.
    QFile written(ownExport);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    host.mt().cache().recordExport(ownExport, written.readAll());
  }
  ai.subtitleRowState();  // the page reads both controllers when it builds the row
  // The translation controller finishes on this video with that file: the listener applies it once.
  awaitTask(host.mt().translateTrack([] { return true; }, true, QStringLiteral("en"), host.currentCatalog.tracks[0],
                                     QStringLiteral("u1"), video, false));
  SubtitleTranslateState ready;
  ready.stage = SubtitleTranslateStage::ready;
  ready.outputPath = ownExport;
  host.mt().publish(ready);
  ASSERT_TRUE(waitUntil([&] { return host.toastTexts().contains(QStringLiteral("中文字幕已就绪")); }));
  ASSERT_TRUE(waitUntil([&] { return host.player().currentState().selectedSubtitleId.has_value(); }));
  // The reload made the export the auto-selected track, which is why the player has a selection by
  // now.
  EXPECT_EQ(host.currentCatalog.autoSelected->path, ownExport);
  host.mt().publish(ready);  // the same product again is not applied again
  EXPECT_EQ(host.toastTexts().count(QStringLiteral("中文字幕已就绪")), 1);

  host.confirmAnswers = {true};
  // Looked up by the id the player has selected, so the test need not know which number the new
  // file was given.
  awaitTask(state.deleteSubtitleEntry(choiceById(*host.player().currentState().selectedSubtitleId)));
  EXPECT_EQ(host.confirms.back().title, QStringLiteral("删除这部片的AI字幕？"));
  EXPECT_EQ(host.confirms.back().text, QStringLiteral("删除后可重新生成。"));
  EXPECT_FALSE(QFileInfo::exists(ownExport));
  // Both controllers must return to idle with the file gone, or the AI row would go on describing
  // a deleted product.
  EXPECT_EQ(host.mt().state().stage, SubtitleTranslateStage::idle);
  EXPECT_EQ(host.asr.state(), SubtitleAsrState::idle());
  EXPECT_EQ(host.toasts.back(), std::make_pair(QStringLiteral("AI字幕已删除，可随时重新生成"), AppNoticeKind::success));
}

TEST_F(PanelFixture, RescanPickAndNoSubtitles) {
  // A clip without any track: switching on explains where subtitles come from.
  video = folder.filePath(QStringLiteral("Movie.mp3"));
  ASSERT_TRUE(QFile::copy(testMedia().mp3, video));
  host.openFile(PlayerSubtitleSession{QStringLiteral("t1"), video, QStringLiteral("Movie.mp3"), {}, {}, false, true});
  EXPECT_TRUE(state.subtitleChoices().isEmpty());
  awaitTask(state.setSubtitlesVisible(true));
  EXPECT_EQ(host.toastTexts().back(), QStringLiteral("还没有可用字幕：点\"本地字幕\"选设备上的字幕文件。"));

  // These appear after the open, so only a new scan can find them; all three names start with the
  // film's base name.
  writeSrt(folder.filePath(QStringLiteral("Movie.srt")), QStringLiteral("A"));
  writeSrt(folder.filePath(QStringLiteral("Movie.en.srt")), QStringLiteral("B"));
  writeSrt(folder.filePath(QStringLiteral("Movie.ja.srt")), QStringLiteral("C"));
  // sheetRescan is true by default, so the scripted sheet answers as if the rescan row had been
  // tapped.
  awaitTask(state.openSubtitleSourceSheet());
  EXPECT_EQ(host.toasts.back(), std::make_pair(QStringLiteral("已重新扫描本机字幕：3 条"), AppNoticeKind::success));
  EXPECT_EQ(host.currentCatalog.tracks.size(), 3);

  // A picked file is copied into the subtitles folder, named in the notice and selected.
  QTemporaryDir elsewhere;
  // Kept in another folder, so it can reach the catalog only through the picker.
  host.picker.answer = writeSrt(elsewhere.filePath(QStringLiteral("Other.ko.srt")), QStringLiteral("PICKED"));
  awaitTask(state.pickLocalSubtitle());
  EXPECT_EQ(host.toasts.back(), std::make_pair(QStringLiteral("已加载本机字幕：Other.ko.srt"), AppNoticeKind::success));
  // The picked track is added behind the three scanned ones.
  const SubtitleTrack picked = host.currentCatalog.tracks.back();
  EXPECT_EQ(picked.path, QDir(host.subtitlesDir()).filePath(QStringLiteral("Other.ko.srt")));
  // The language comes from the file name: Other.ko.srt gives ko.
  EXPECT_EQ(picked.language, QStringLiteral("ko"));
  EXPECT_EQ(host.currentCatalog.autoSelected, picked);
  // The content is a valid SRT cue, so it is the .txt ending that gets the file refused.
  host.picker.answer = writeSrt(elsewhere.filePath(QStringLiteral("movie.txt")), QStringLiteral("x"));
  awaitTask(state.pickLocalSubtitle());
  EXPECT_EQ(host.toasts.back(),
            std::make_pair(QStringLiteral("只支持 SRT、ASS、SSA、VTT、SUB 字幕文件"), AppNoticeKind::error));
}

TEST_F(PanelFixture, NothingHappensAfterThePageHasGone) {
  openMovieWithSiblings();
  // The deletion would be confirmed if it were asked, so the surviving file shows that the
  // unmounted page stopped it.
  host.confirmAnswers = {true};
  host.mounted = false;
  awaitTask(state.deleteSubtitleEntry(choiceById(QStringLiteral("ext:0"))));
  EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("Movie.en.srt"))));
  EXPECT_TRUE(host.toasts.empty());
}

}  // namespace
}  // namespace ovra
