/*
 * Drives the speech recognition and translation controllers through their early exits, where a run
 * ends with an error code before a model is put to use. The recognition test gives its engine one
 * side of a messenger pair whose other side is silent at first and is later answered by a scripted
 * recogniser. The translation tests write a small subtitle file and a video into a temporary
 * directory, call translateTrack and read the code from the controller's state. Each run is
 * awaited to its end, so the state can be inspected right afterwards.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "embedding/binary_messenger.h"
#include "support/ai_native_sides/scripted_recogniser.h"

#include "app/subtitles/domain/subtitle_test_support.h"
#include "support/fake_service/await_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using ovra::testing::awaitTask;

TEST(SubtitleAsrControllerChecks, EndsBeforeAnyWorkOnADeviceWithoutRecognition) {
  QTemporaryDir dir;
  const QString video = dir.filePath(QStringLiteral("a.mkv"));
  // The temporary QFile creates an empty file and closes it at the end of the statement.
  QFile(video).open(QIODevice::WriteOnly);
  BinaryMessengerPair pair;  // nothing answers the recognition channel, as on this platform
  SubtitleAsrController::Services services;
  services.subtitleMtDir = dir.filePath(QStringLiteral("subtitle_mt"));
  services.engine = std::make_shared<SubtitleAsrEngine>(pair.appSide());
  SubtitleAsrController controller(services);
  QList<SubtitleAsrStage> stages;
  // Records the stage at every change, since the state itself shows only the last one after the
  // run.
  QObject::connect(&controller, &SubtitleAsrController::stateChanged, [&] { stages.append(controller.state().stage); });
  awaitTask(controller.generate([] { return true; }, 60s, true, QStringLiteral("u1"), video, false));
  EXPECT_FALSE(controller.isBusy());
  EXPECT_EQ(controller.currentFile(), video);
  EXPECT_EQ(controller.state().stage, SubtitleAsrStage::failed);
  EXPECT_EQ(controller.state().errorMessage, QStringLiteral("该设备暂不支持字幕生成"));
  EXPECT_EQ(controller.state().errorCode, QStringLiteral("ASR_FAILED"));
  // Recognition was about to prepare its model and stopped there: nothing recognised, nothing translated.
  EXPECT_EQ(stages.count(SubtitleAsrStage::failed), 1);
  // Every recorded stage except the single failure must be preparingModel, so one recognising or
  // translating stage would break the equality.
  EXPECT_EQ(stages.count(SubtitleAsrStage::preparingModel), stages.size() - 1);
  // Under one millisecond there is no window to recognise.
  awaitTask(controller.generate([] { return true; }, std::chrono::microseconds(500), true, QStringLiteral("u1"), video,
                                false));
  EXPECT_EQ(controller.state().errorCode, QStringLiteral("ASR_NO_DURATION"));
  // Offline without membership nothing can be confirmed.
  awaitTask(controller.generate([] { return true; }, 60s, false, QStringLiteral("u1"), video, false));
  EXPECT_EQ(controller.state().errorCode, QStringLiteral("MT_NEED_NETWORK"));

  // A recogniser that answers, with no model configured: nothing to install.
  testing::ScriptedRecogniser recogniser(pair.hostSide());
  awaitTask(controller.generate([] { return true; }, 60s, true, QStringLiteral("u1"), video, false));
  EXPECT_EQ(controller.state().errorMessage, QStringLiteral("字幕生成暂时不可用，请稍后再试"));
  // The recogniser was attached just before this run, so its counts cover this run alone: the
  // device was asked for its capabilities, but no model was loaded.
  EXPECT_EQ(recogniser.count("capabilities"), 1);
  EXPECT_EQ(recogniser.count("prepare"), 0);

  // Clearing succeeds for the video of the last run and turns the failed state back to idle,
  // although no subtitle was ever produced.
  EXPECT_TRUE(awaitTask(controller.clearGeneratedSubtitle(video)));
  EXPECT_EQ(controller.state(), SubtitleAsrState::idle());
  // No subtitle has been generated for b.mkv, so there is nothing to attach.
  EXPECT_FALSE(awaitTask(controller.attachFile(60s, dir.filePath(QStringLiteral("b.mkv")))));
  // Notices take growing serials; nothing is published once disposed.
  SubtitleAsrState noticed;
  noticed.notice = QStringLiteral("n");
  controller.publish(noticed);
  controller.publish(noticed);
  // The controller numbers the notices itself: the same state published twice ends at serial 2, so
  // a repeated text still counts as a new notice.
  EXPECT_EQ(controller.state().noticeSerial, 2);
  controller.dispose();
  controller.publish(SubtitleAsrState::idle());
  EXPECT_EQ(controller.state().noticeSerial, 2);
}

struct MtFixture {
  QTemporaryDir dir;
  // The callback given to the controller reads this member at each call, so a test can change the
  // settings between runs. It captures this, so the fixture must not be copied or moved.
  nlohmann::json config = {{"subtitle.translate.enabled", true}};
  SubtitleMtController controller{QDir(dir.filePath(QStringLiteral("subtitle_mt"))), nullptr,
                                  [this] { return RemoteConfig::fromResponse(config); }};

  // Rewrites the same movie.srt each time, so runs differ in content while the track's id and path
  // stay equal. A track returned earlier sees the new content too.
  SubtitleTrack fileTrack(const QByteArray &srt, const QString &language = {}) {
    QFile file(dir.filePath(QStringLiteral("movie.srt")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(srt);
    SubtitleTrack track;
    track.id = QStringLiteral("local:") + file.fileName();
    track.path = file.fileName();
    track.language = language;
    return track;
  }
  // Written once and then left alone, because a chosen language is remembered by the video's
  // content and must be found again in later runs.
  QString video() {
    const QString path = dir.filePath(QStringLiteral("movie.mkv"));
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
      file.write("not really a video");
    }
    return path;
  }
  // Returns an empty string if the run ended without an error code. An unset language leaves the
  // controller to find the source language itself.
  QString run(const SubtitleTrack &track, std::optional<QString> language = std::nullopt) {
    awaitTask(
        controller.translateTrack([] { return true; }, true, language, track, QStringLiteral("u1"), video(), false));
    return controller.state().errorCode.value_or(QString());
  }
};

TEST(SubtitleMtControllerChecks, SettlesTheLanguageThenEndsUnavailableWithoutPackages) {
  MtFixture f;
  // Digits and punctuation give language detection nothing to go by.
  const QByteArray digits = "1\n00:00:01,000 --> 00:00:02,000\n123 !!\n";
  EXPECT_EQ(f.run(f.fileTrack(digits)), QStringLiteral("MT_LANGUAGE_UNKNOWN"));
  EXPECT_EQ(f.controller.state().errorMessage, QStringLiteral("请先选择字幕的原语言"));
  EXPECT_EQ(f.controller.currentVideoPath(), f.video());
  EXPECT_FALSE(f.controller.isBusy());
  // Detected Chinese text is refused with its own code. The same text gets past this check further
  // down, because "ja" has been remembered by then.
  EXPECT_EQ(f.run(f.fileTrack("1\n00:00:01,000 --> 00:00:02,000\n你好世界\n")), QStringLiteral("MT_LANGUAGE_CHINESE"));
  // A language passed in replaces detection, so the text that failed above now gets as far as the
  // missing model.
  EXPECT_EQ(f.run(f.fileTrack(digits), QStringLiteral("ja")), QStringLiteral("MT_MODEL_UNAVAILABLE"));
  EXPECT_EQ(f.controller.state().errorMessage, QStringLiteral("字幕翻译暂时不可用，请稍后再试"));
  // The chosen language is remembered for this file content, even for another track.
  EXPECT_EQ(f.run(f.fileTrack("1\n00:00:01,000 --> 00:00:02,000\n你好世界\n")), QStringLiteral("MT_MODEL_UNAVAILABLE"));
  // The cue holds only italic tags, and with those removed no text is left.
  EXPECT_EQ(f.run(f.fileTrack("1\n00:00:01,000 --> 00:00:02,000\n<i></i>\n")), QStringLiteral("MT_EMPTY_SOURCE"));
  SubtitleTrack embedded;
  embedded.source = SubtitleSourceType::embedded;
  embedded.embeddedIndex = 0;
  EXPECT_EQ(f.run(embedded), QStringLiteral("MT_EMPTY_SOURCE"));  // this platform extracts nothing
  f.config = {{"subtitle.translate.enabled", false}};
  // The switch takes precedence: with "ja" remembered, this text would otherwise end in
  // MT_MODEL_UNAVAILABLE.
  EXPECT_EQ(f.run(f.fileTrack(digits)), QStringLiteral("MT_DISABLED"));
}

TEST(SubtitleMtControllerChecks, ClearingTheExportedProductOnlyForItsOwnFile) {
  MtFixture f;
  f.run(f.fileTrack("1\n00:00:01,000 --> 00:00:02,000\nhello there\n"));  // binds the video
  SubtitleTranslateState ready;
  ready.stage = SubtitleTranslateStage::ready;
  ready.outputPath = f.dir.filePath(QStringLiteral("movie.zh.srt"));
  // Published by hand, since no run in this fixture has a model with which to reach the ready
  // stage.
  f.controller.publish(ready);
  // Output path and video must both match. This call has the wrong output and the next one the
  // wrong video, so the ready state survives both.
  f.controller.clearExportedProduct(f.dir.filePath(QStringLiteral("other.zh.srt")), f.video());
  EXPECT_EQ(f.controller.state().stage, SubtitleTranslateStage::ready);
  f.controller.clearExportedProduct(*ready.outputPath, f.dir.filePath(QStringLiteral("other.mkv")));
  EXPECT_EQ(f.controller.state().stage, SubtitleTranslateStage::ready);
  // The "./" spelling names the same file, so paths have to be compared in normalised form and not
  // as plain text.
  f.controller.clearExportedProduct(f.dir.filePath(QStringLiteral("./movie.zh.srt")), f.video());
  EXPECT_EQ(f.controller.state(), SubtitleTranslateState::idle());
}

}  // namespace
}  // namespace ovra
