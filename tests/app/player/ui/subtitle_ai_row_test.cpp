/*
 * Checks the AI subtitle row at three levels: which state the controllers' states lead to, how
 * each state is drawn, and what a tap does. The first two are tested as plain functions over
 * tables of inputs. The tap tests share a fixture in which a host stands for the page and answers
 * dialogs, sign-in and language questions from values set beforehand. No recognition or
 * translation run succeeds here, so finished states are published by hand and a run is recognised
 * by the failure it ends in.
 */
#include "subtitle_page_test_host.h"

#include "app/player/ui/subtitle_translate_row.h"
#include "app/subtitles/domain/subtitle_test_support.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_rule.h"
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
using RowState = SubtitleTranslateRowState;

// Progress and message are filled in whatever the stage, so the rule alone decides which of them
// reach the row.
SubtitleAsrState asrState(SubtitleAsrStage stage) {
  SubtitleAsrState s;
  s.stage = stage;
  s.progress = 0.42;
  s.errorMessage = QStringLiteral("该设备暂不支持字幕生成");
  return s;
}

SubtitleTranslateState mtState(SubtitleTranslateStage stage) {
  SubtitleTranslateState s;
  s.stage = stage;
  // Differs from the 0.42 of the recognition state, so a row's progress shows which of the two
  // controllers it came from.
  s.progress = 0.3;
  s.errorMessage = QStringLiteral("字幕翻译暂时不可用，请稍后再试");
  s.bilingual = false;
  return s;
}

// The rule's lines in order, each with the controller states that reach it.
TEST(SubtitleRowRule, EveryLineOfTheRule) {
  struct Line {
    int number;
    SubtitleRowInputs in;
    std::optional<RowState> state;
  };
  SubtitleAsrState readyAsr = asrState(SubtitleAsrStage::ready);
  readyAsr.translated = false;
  // Expected to come out as regenerateSuggested on the ready row.
  readyAsr.regenerationOffered = true;
  SubtitleAsrState recognizing = asrState(SubtitleAsrStage::recognizing);
  // Expected to come out as the paused flag of the recognising row.
  recognizing.pausedInBackground = true;
  const std::vector<Line> lines{
      {0, {false, true, true, true, std::nullopt, std::nullopt}, std::nullopt},
      {1, {true, true, false, true, std::nullopt, mtState(SubtitleTranslateStage::translating)}, RowState::translating},
      {1,
       {true, true, false, true, std::nullopt, mtState(SubtitleTranslateStage::preparingModel)},
       RowState::preparingModel},
      {2, {true, true, false, true, std::nullopt, mtState(SubtitleTranslateStage::ready)}, RowState::ready},
      {3, {true, true, false, true, std::nullopt, mtState(SubtitleTranslateStage::failed)}, RowState::needLogin},
      {4, {true, true, true, true, std::nullopt, mtState(SubtitleTranslateStage::failed)}, RowState::failed},
      {5, {true, true, true, false, asrState(SubtitleAsrStage::failed), std::nullopt}, RowState::idle},
      {6, {true, false, false, true, asrState(SubtitleAsrStage::failed), std::nullopt}, RowState::failed},
      {7, {true, false, false, false, readyAsr, std::nullopt}, RowState::ready},
      {8, {true, false, true, true, asrState(SubtitleAsrStage::translating), std::nullopt}, RowState::translating},
      {9, {true, false, true, true, recognizing, std::nullopt}, RowState::asrRecognizing},
      {10,
       {true, false, true, true, asrState(SubtitleAsrStage::preparingModel), std::nullopt},
       RowState::preparingModel},
      {11, {true, false, true, false, asrState(SubtitleAsrStage::idle), std::nullopt}, RowState::asrDownloading},
      {12, {true, false, true, true, std::nullopt, mtState(SubtitleTranslateStage::ready)}, RowState::asrIdle},
      {13, {true, false, false, true, std::nullopt, std::nullopt}, RowState::needLogin},
  };
  for (const Line &line : lines) {
    const auto row = subtitleRowFor(line.in);
    ASSERT_EQ(row.has_value(), line.state.has_value()) << "line " << line.number;
    if (!row) {
      continue;
    }
    EXPECT_EQ(row->state, *line.state) << "line " << line.number;
    // The label depends only on whether there is a source subtitle to translate, not on the state.
    EXPECT_EQ(row->label, line.in.hasSource ? kTranslateRowLabel : kGenerateRowLabel) << "line " << line.number;
  }
  // The fields each line carries.
  EXPECT_DOUBLE_EQ(subtitleRowFor(lines[1].in)->progress, 0.3);
  EXPECT_FALSE(subtitleRowFor(lines[3].in)->bilingual);
  EXPECT_EQ(subtitleRowFor(lines[5].in)->message, QStringLiteral("字幕翻译暂时不可用，请稍后再试"));
  const auto ready = *subtitleRowFor(lines[8].in);
  EXPECT_TRUE(ready.bilingual);
  EXPECT_FALSE(ready.showBilingualSwitch);
  EXPECT_TRUE(ready.showRegenerate);
  EXPECT_TRUE(ready.regenerateSuggested);
  EXPECT_TRUE(subtitleRowFor(lines[10].in)->paused);
}

// Checks the second line, chip text and tone for each kind of row. An empty second line means that
// the row has only its title.
TEST(SubtitleRowRule, HowEachRowIsDrawn) {
  struct Look {
    SubtitleTranslateRow row;
    std::optional<QString> secondLine;
    QString chip;
    SubtitleRowTone tone;
  };
  const auto row = [](RowState state, double progress = 0, bool paused = false, bool resumable = false) {
    SubtitleTranslateRow r;
    r.state = state;
    r.progress = progress;
    r.paused = paused;
    r.resumable = resumable;
    return r;
  };
  // The helper has no parameter for this flag, so it is set afterwards.
  SubtitleTranslateRow suggested = row(RowState::ready);
  suggested.regenerateSuggested = true;
  // The odd progress values test the percentage: 0.126 is rounded to 13%, 1.7 is held at 100% and
  // -1 at 0%. A resumable or paused row swaps its running text for one that names what is already
  // done. The failed row is given no message, so it falls back to the general text.
  const std::vector<Look> looks{
      {row(RowState::needLogin), std::nullopt, QStringLiteral("登录后可用"), SubtitleRowTone::bright},
      {row(RowState::asrIdle), std::nullopt, QStringLiteral("开始"), SubtitleRowTone::bright},
      {row(RowState::asrDownloading), QStringLiteral("下载完成后可生成中文字幕"), QStringLiteral("待下载"),
       SubtitleRowTone::dim},
      {row(RowState::preparingModel, 0.126), std::nullopt, QStringLiteral("准备中 13%"), SubtitleRowTone::half},
      {row(RowState::translating, 1.7), std::nullopt, QStringLiteral("翻译中 100%"), SubtitleRowTone::half},
      {row(RowState::translating, 0.5, false, true), QStringLiteral("点一下接着生成"), QStringLiteral("上次生成到 50%"),
       SubtitleRowTone::bright},
      {row(RowState::asrRecognizing, -1), std::nullopt, QStringLiteral("识别中 0%"), SubtitleRowTone::half},
      {row(RowState::asrRecognizing, 0.2, true), QStringLiteral("离开应用会暂停，回来后自动继续"),
       QStringLiteral("已生成 20%"), SubtitleRowTone::bright},
      {suggested, QStringLiteral("字幕已优化，可重新生成"), QStringLiteral("已就绪"), SubtitleRowTone::bright},
      {row(RowState::failed), QStringLiteral("翻译失败，请重试"), QStringLiteral("重试"), SubtitleRowTone::bright},
  };
  for (const Look &look : looks) {
    const SubtitleRowLook drawn = subtitleRowLook(look.row);
    // The state is printed with each failure, since the loop gives no other hint which row broke.
    // Two states occur more than once, so the text has to tell those apart.
    EXPECT_EQ(drawn.secondLine, look.secondLine) << toString(look.row.state).toStdString();
    EXPECT_EQ(drawn.chipText, look.chip) << toString(look.row.state).toStdString();
    EXPECT_EQ(drawn.tone, look.tone) << toString(look.row.state).toStdString();
  }
}

struct AiRowFixture : ::testing::Test {
  // The members depend on each other in this order: the state is built on the host, and the AI row
  // is attached to both.
  SubtitlePageTestHost host;
  PlayerSubtitleState state{host};
  SubtitleAiRowState &ai = ovra::testing::attachAiRow(state, host);
  QTemporaryDir folder;
  // Only a path at first: no file is there until a test copies the clip or creates one.
  QString video = folder.filePath(QStringLiteral("Movie.mkv"));

  void SetUp() override {
    host.currentSession =
        PlayerSubtitleSession{QStringLiteral("t1"), video, QStringLiteral("Movie.mkv"), {}, {}, false, true};
  }
  // Writes the text to Movie.srt and makes it the only track of the catalog, replacing what was
  // there. A failed assertion leaves only this helper, not the calling test.
  void addSourceTrack(const QByteArray &srt) {
    const QString path = folder.filePath(QStringLiteral("Movie.srt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(srt);
    SubtitleTrack track;
    track.id = QStringLiteral("local:") + path;
    track.name = QStringLiteral("Movie.srt");
    track.format = SubtitleFormat::srt;
    track.path = path;
    host.currentCatalog.tracks = {track};
  }
};

// Walks through the reasons a tap is refused, removing one at a time so that the next one shows:
// file incomplete, video not open, signed out. With all of them gone the run starts.
TEST_F(AiRowFixture, TapRefusalsAndTheGenerationStandIn) {
  host.currentSession->complete = false;
  awaitTask(ai.onAiSubtitleTapped());
  EXPECT_EQ(host.toastTexts().back(), QStringLiteral("下载完成后可生成中文字幕"));
  // The controller's session of the task turns complete during playback.
  host.feedComplete = true;
  EXPECT_EQ(ai.subtitleRowState()->state, RowState::asrIdle);
  awaitTask(ai.onAiSubtitleTapped());
  EXPECT_EQ(host.toastTexts().back(), QStringLiteral("视频还没准备好，请稍后再试"));
  // Signed out: the tap goes to sign-in.
  host.userId.reset();
  awaitTask(ai.onAiSubtitleTapped());
  EXPECT_EQ(host.logins, 1);
  // One rebuild in total so far: the two refused taps before sign-in showed a toast and left the
  // panel alone.
  EXPECT_EQ(host.rebuilds, 1);

  // With the clip open the run starts and ends as this device ends it.
  host.userId = QStringLiteral("u1");
  ASSERT_TRUE(QFile::copy(testMedia().mkv, video));
  awaitTask(host.openPlayer(*host.currentSession, SubtitleCatalog::empty()));
  // The earlier tap was turned away while no clip was open. Waiting until the player reports a
  // duration keeps this one from meeting the same refusal.
  ASSERT_TRUE(waitUntil([&] { return host.player().currentState().duration.has_value(); }));
  awaitTask(ai.onAiSubtitleTapped());
  EXPECT_EQ(host.asr.currentFile(), video);
  const auto row = ai.subtitleRowState();
  EXPECT_EQ(row->state, RowState::failed);
  EXPECT_EQ(row->message, QStringLiteral("该设备暂不支持字幕生成"));
}

TEST_F(AiRowFixture, UnknownLanguageAsksThenRunsAgain) {
  // Digits and punctuation only, so the language cannot be told from the text and the user has to
  // be asked.
  addSourceTrack("1\n00:00:01,000 --> 00:00:02,000\n123 !!\n");
  // The translation runs identify the video by its content, so the file must be there.
  ASSERT_TRUE(QFile::copy(testMedia().mkv, video));
  host.languageAnswers = {QStringLiteral("ja")};
  EXPECT_EQ(ai.subtitleRowState()->state, RowState::idle);
  awaitTask(ai.onAiSubtitleTapped());
  EXPECT_EQ(host.languageSheets, 1);
  EXPECT_EQ(host.mt().state().errorCode, QStringLiteral("MT_MODEL_UNAVAILABLE"));  // the second run, in Japanese
  const auto row = ai.subtitleRowState();
  EXPECT_EQ(row->state, RowState::failed);
  EXPECT_EQ(row->message, QStringLiteral("字幕翻译暂时不可用，请稍后再试"));
  // The chosen language is remembered for this file content: the next tap does not ask again.
  host.languageAnswers = {std::nullopt};
  awaitTask(ai.onAiSubtitleTapped());
  EXPECT_EQ(host.languageSheets, 1);
  EXPECT_EQ(host.mt().state().errorCode, QStringLiteral("MT_MODEL_UNAVAILABLE"));
}

TEST_F(AiRowFixture, ReadyProductsAskForBillingFirst) {
  addSourceTrack("1\n00:00:01,000 --> 00:00:02,000\nhello there\n");
  // Both numbers return in the dialog text below: 3 free videos per day and 45 for each one after
  // that.
  host.config = {{"subtitle.translate.freePerDay", 3}, {"subtitle.translate.crystalPerVideo", 45}};
  awaitTask(ai.onAiSubtitleTapped());  // a first run: no dialog
  EXPECT_TRUE(host.confirms.empty());
  SubtitleTranslateState ready;
  // A real run cannot get this far here, so the finished state is published by hand.
  ready.stage = SubtitleTranslateStage::ready;
  ready.outputPath = folder.filePath(QStringLiteral("Movie.zh.srt"));
  host.mt().publish(ready);
  // No answer is queued for the dialog, which counts as a refusal, so the finished state stays as
  // it is.
  awaitTask(ai.onAiSubtitleTapped());  // cancelled
  ASSERT_EQ(host.confirms.size(), 1u);
  EXPECT_EQ(host.confirms[0].title, QStringLiteral("重新生成中文字幕"));
  EXPECT_EQ(host.confirms[0].text,
            QStringLiteral("重新生成会重新计费：会员免费；非会员每天前 3 个视频免费，超出后每个 45 晶石。"));
  EXPECT_EQ(host.confirms[0].confirmLabel, QStringLiteral("重新生成"));
  EXPECT_EQ(host.mt().state().stage, SubtitleTranslateStage::ready);
  host.confirmAnswers = {true};
  awaitTask(ai.onAiSubtitleTapped());
  // The move from ready to failed is the proof that a new run was started after the yes.
  EXPECT_EQ(host.mt().state().stage, SubtitleTranslateStage::failed);
}

// With wifiOnly off the gate is open on any network. With it on, a supported device needs a
// connection that is not metered, while an unsupported one is let through.
TEST_F(AiRowFixture, NetworkGate) {
  struct Case {
    bool wifiOnly;
    SubtitleDeviceState device;
    bool open;
  };
  const std::vector<Case> cases{
      {false, {true, false, true}, true}, {true, {true, false, false}, false}, {true, {true, true, true}, false},
      {true, {true, true, false}, true},  {true, {false, false, true}, true},
  };
  // Made once, before any case is set. The loop then changes the host and calls the same gate, so
  // it has to read the settings at each call and not when it was made.
  const std::function<bool()> gate = ai.makeNetworkGate();
  for (const Case &c : cases) {
    host.wifiOnly = c.wifiOnly;
    host.device = c.device;
    EXPECT_EQ(gate(), c.open) << c.wifiOnly << c.device.supported << c.device.connected << c.device.metered;
  }
}

TEST_F(AiRowFixture, OneToastPerNoticeSerialOnThisFileOnly) {
  ai.asrController();
  // Nothing to restore: clearing the generated subtitle is what binds the controller to the file here.
  if (!QFileInfo::exists(video)) {
    // The temporary object closes at once and leaves an empty file behind, which is all the
    // binding step needs.
    QFile(video).open(QIODevice::WriteOnly);
  }
  EXPECT_FALSE(awaitTask(host.asr.attachFile(60s, video)));
  EXPECT_TRUE(awaitTask(host.asr.clearGeneratedSubtitle(video)));
  SubtitleAsrState noticed;
  noticed.stage = SubtitleAsrStage::recognizing;
  noticed.notice = QStringLiteral("重新生成没成功，已保留原字幕");
  host.asr.publish(noticed);
  // Publishing has already run the listener once. This second pass sees the same notice, so the
  // toast count must stay at 1.
  ai.onAsrStateChanged();  // the listener runs again over the same state (as the binding does)
  EXPECT_EQ(host.toastTexts().count(QStringLiteral("重新生成没成功，已保留原字幕")), 1);
  EXPECT_GE(host.rebuilds, 2);  // the panel is open: rebuilt on every change
  // A notice of a controller working on another file is not shown.
  const QString other = folder.filePath(QStringLiteral("Other.mkv"));
  QFile(other).open(QIODevice::WriteOnly);
  // Moves the controller to the other file while the page's session still names Movie.mkv.
  EXPECT_TRUE(awaitTask(host.asr.clearGeneratedSubtitle(other)));
  // The same text is published again, so the count would reach 2 if the row did not compare the
  // controller's file with its own.
  host.asr.publish(noticed);
  EXPECT_EQ(host.toastTexts().count(QStringLiteral("重新生成没成功，已保留原字幕")), 1);
}

}  // namespace
}  // namespace ovra
