#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_scheduler.h"
#include "app/subtitles_ai/domain/file_fingerprint.h"

#include "subtitle_run_fixture.h"
#include "support/ai_native_sides/scripted_recogniser.h"
#include "support/clock/fake_clock.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Three recognition windows of 10 s over a 25 s video, English speech in each, recognised by the
// scripted recogniser and translated by the table engine, both on the host side of the real messenger
// pair; charges and refunds go to the fake service's wallet, packages come from the loopback server.
struct GenerationFixture : MtRunFixture {
  testing::FakeClock clock;
  testing::ScriptedRecogniser recogniser{pair.hostSide()};
  testing::TableTranslationEngine mt{pair.hostSide()};
  std::shared_ptr<SubtitleAsrEngine> engine = std::make_shared<SubtitleAsrEngine>(pair.appSide());
  std::shared_ptr<SubtitleAsrRepository> repository =
      std::make_shared<SubtitleAsrRepository>(SubtitleAsrStore(root), makeDownload());
  std::unique_ptr<SubtitleAsrController> asr;
  QList<SubtitleAsrState> states;

  GenerationFixture() {
    const QString sha = publish(QStringLiteral("small.zip"), testing::PackageFormat::zip,
                                {{QStringLiteral("encoder.onnx"), "e"},
                                 {QStringLiteral("decoder.onnx"), "d"},
                                 {QStringLiteral("tokens.txt"), "t"}});
    config["subtitle.translate.asr.small.version"] = "1";
    config["subtitle.translate.asr.small.url"] = server.urlFor(QStringLiteral("small.zip")).toStdString();
    config["subtitle.translate.asr.small.sha256"] = sha.toStdString();
    config["subtitle.translate.asr.windowSeconds"] = 10;
    configureEnglish();
    mt.table["en"] = {{3, {5}}, {4, {6}}, {2, {2}}};
    recogniser.speech = {{1000, 2500, QStringLiteral("hello"), QStringLiteral("en")},
                         {11000, 12500, QStringLiteral("world"), QStringLiteral("en")},
                         {21000, 22500, QStringLiteral("hello"), QStringLiteral("en")}};
    makeController();
  }

  void makeController() {
    SubtitleAsrController::Services services;
    services.subtitleMtDir = root;
    services.subtitlesDir = dir.filePath(QStringLiteral("subtitles"));
    services.config = [this] { return RemoteConfig::fromResponse(nlohmann::json{{"values", config}}); };
    services.engine = engine;
    services.repository = repository;
    services.translator = translator;
    services.chargeApi = std::make_shared<SubtitleChargeApi>(*client);
    services.clock = &clock;
    services.timers = &clock;
    asr = std::make_unique<SubtitleAsrController>(services);
    states.clear();
    QObject::connect(asr.get(), &SubtitleAsrController::stateChanged, [this] { states.append(asr->state()); });
  }
  void generate(bool regenerate = false) {
    testing::awaitTask(asr->generate([] { return true; }, 25s, true, kRunUser, video, false, regenerate), 30000);
  }
  int refunds() const { return service.count("POST", QStringLiteral("/subtitle/translate/refund")); }
  QStringList asrMarkers() const { return QDir(root + QStringLiteral("/refunds-asr")).entryList(QDir::Files); }
  QString besideVideo() const { return videoDir + QStringLiteral("/movie.zh.srt"); }
};

const char *const kBilingualTrack =
    "1\n00:00:01,000 --> 00:00:02,500\n你好\nhello\n\n"
    "2\n00:00:11,000 --> 00:00:12,500\n世界\nworld\n\n"
    "3\n00:00:21,000 --> 00:00:22,500\n你好\nhello\n\n";

TEST(SubtitleAsrGeneration, ThreeWindowsChargeOnceAndLeaveEveryProduct) {
  GenerationFixture f;
  f.generate();
  const SubtitleAsrState &state = f.asr->state();
  ASSERT_EQ(state.stage, SubtitleAsrStage::ready) << state.errorMessage.value_or(QString()).toStdString();
  EXPECT_EQ(state.outputPath, f.besideVideo());
  EXPECT_EQ(state.language, QStringLiteral("en"));
  EXPECT_TRUE(state.translated);
  EXPECT_FALSE(state.notice);
  EXPECT_EQ(QString::fromUtf8(testing::ModelPackageFixture::read(f.besideVideo())), QString::fromUtf8(kBilingualTrack));
  EXPECT_EQ(f.recogniser.count("start"), 3);
  EXPECT_EQ(f.charges(), 1);
  EXPECT_EQ(f.balance(), 70);
  EXPECT_TRUE(f.asrMarkers().isEmpty());
  // The live preview was rewritten as windows finished, and every state carried its revision.
  ASSERT_TRUE(state.liveTrackPath);
  EXPECT_GE(state.liveTrackRevision, 2);
  EXPECT_TRUE(QFileInfo::exists(*state.liveTrackPath));
  for (qsizetype i = 1; i < f.states.size(); ++i) {
    EXPECT_GE(f.states[i].liveTrackRevision, f.states[i - 1].liveTrackRevision);
  }
  // Products: the recognition track, the generation marker, no pin left.
  const QString fileHash = fileFingerprintNow(f.video);
  const SubtitleAsrConfig asrConfig =
      SubtitleAsrConfig::fromConfig(RemoteConfig::fromResponse(nlohmann::json{{"values", f.config}}));
  const auto track = f.asr->cache().readAsrTrack(fileHash, asrConfig.modelKey());
  ASSERT_TRUE(track);
  EXPECT_EQ(track->language, QStringLiteral("en"));
  EXPECT_EQ(track->cues.size(), 3);
  EXPECT_FALSE(f.asr->products().isGenerationStale(fileHash));
  EXPECT_FALSE(QFileInfo::exists(f.asr->pinStore().pinFile(fileHash)));
  EXPECT_EQ(f.asr->windowStore().countTranslatedWindows(fileHash), 3);

  // The next visit restores it without any work.
  f.makeController();
  EXPECT_TRUE(testing::awaitTask(f.asr->attachFile(25s, f.video)));
  EXPECT_EQ(f.asr->state().stage, SubtitleAsrStage::ready);
  EXPECT_EQ(f.asr->state().outputPath, f.besideVideo());
  EXPECT_FALSE(f.asr->state().regenerationOffered);
  EXPECT_EQ(f.recogniser.count("start"), 3);
  EXPECT_EQ(f.charges(), 1);
}

TEST(SubtitleAsrGeneration, AfterATeardownMidRunOnlyTheMissingWindowsAreRedone) {
  GenerationFixture f;
  // The controller is torn down as soon as the first window is recognised, while its charge is on the way.
  QObject::connect(f.asr.get(), &SubtitleAsrController::stateChanged, [&f] {
    if (f.asr->state().liveTrackRevision >= 1 && !f.asr->isDisposed()) {
      f.asr->dispose();
    }
  });
  const int changesBefore = int(f.states.size());
  f.generate();
  EXPECT_FALSE(f.asr->isBusy());
  const int published = int(f.states.size()) - changesBefore;
  const int recognisedFirst = f.recogniser.count("start");
  const int translatedFirst = f.mt.count("translate");
  EXPECT_LT(recognisedFirst, 3);
  // Disposal refunds the charge and publishes nothing afterwards.
  EXPECT_EQ(f.charges(), 1);
  EXPECT_EQ(f.balance(), 100);
  EXPECT_TRUE(f.asrMarkers().isEmpty());
  EXPECT_EQ(int(f.states.size()) - changesBefore, published);
  EXPECT_FALSE(QFileInfo::exists(f.besideVideo()));

  f.makeController();
  f.generate();
  ASSERT_EQ(f.asr->state().stage, SubtitleAsrStage::ready)
      << f.asr->state().errorMessage.value_or(QString()).toStdString();
  EXPECT_EQ(f.recogniser.count("start") - recognisedFirst, 3 - recognisedFirst);
  EXPECT_EQ(f.mt.count("translate") - translatedFirst, 3 - translatedFirst);
  EXPECT_EQ(QString::fromUtf8(testing::ModelPackageFixture::read(f.besideVideo())), QString::fromUtf8(kBilingualTrack));
  EXPECT_EQ(f.charges(), 2);
  EXPECT_EQ(f.balance(), 70);

  // A regeneration skips only the finished track: recognised windows and their stored translations are
  // reused, and the run is charged like any run.
  f.generate(true);
  ASSERT_EQ(f.asr->state().stage, SubtitleAsrStage::ready);
  EXPECT_FALSE(f.asr->state().notice);
  EXPECT_EQ(f.recogniser.count("start"), 3);
  EXPECT_EQ(f.mt.count("translate"), 3);
  EXPECT_EQ(f.charges(), 3);
  EXPECT_EQ(f.balance(), 40);
}

TEST(SubtitleAsrGeneration, ARecognitionFailureAfterTheChargeIsRefundedByTheNextRun) {
  GenerationFixture f;
  // The first window is recognised (and charged for); the next two end with an engine error.
  const EncodableValue failed = EncodableMap{{"type", "error"}, {"code", "ASR_FAILED"}, {"message", "decoder"}};
  f.recogniser.scriptedEvents = {{EncodableMap{{"type", "segment"},
                                               {"index", 0},
                                               {"startMs", int64_t(1000)},
                                               {"endMs", int64_t(2500)},
                                               {"text", "hello"},
                                               {"lang", "en"}},
                                  EncodableMap{{"type", "done"}, {"segments", 1}, {"elapsedMs", 5}}},
                                 {failed},
                                 {failed}};
  f.generate();
  EXPECT_EQ(f.asr->state().stage, SubtitleAsrStage::failed);
  EXPECT_EQ(f.asr->state().errorMessage, QStringLiteral("识别失败，请重试"));
  EXPECT_EQ(f.asr->state().errorCode, QStringLiteral("ASR_FAILED"));
  EXPECT_EQ(f.charges(), 1);
  EXPECT_EQ(f.balance(), 70);
  EXPECT_EQ(f.asrMarkers().size(), 1);  // kept for the replay
  EXPECT_EQ(f.refunds(), 0);
  EXPECT_FALSE(f.asr->isBusy());

  // Coming back to the file restores the recognised part as a paused, resumable run.
  f.makeController();
  EXPECT_TRUE(testing::awaitTask(f.asr->attachFile(25s, f.video)));
  EXPECT_EQ(f.asr->state().stage, SubtitleAsrStage::recognizing);
  EXPECT_TRUE(f.asr->state().resumable);
  EXPECT_TRUE(f.asr->state().pausedInBackground);
  EXPECT_DOUBLE_EQ(f.asr->state().progress, 0.4);
  EXPECT_EQ(f.asr->state().language, QStringLiteral("en"));
  ASSERT_TRUE(f.asr->state().liveTrackPath);
  EXPECT_EQ(f.asr->state().liveTrackRevision, 1);
  EXPECT_TRUE(f.asr->isWindowRecognizedAt(5s));
  EXPECT_FALSE(f.asr->isWindowRecognizedAt(15s));
  EXPECT_FALSE(testing::awaitTask(f.asr->attachFile(25s, f.video)));  // already the current file

  // The next run replays the marker first, then recognises only the two windows that failed.
  f.generate();
  ASSERT_EQ(f.asr->state().stage, SubtitleAsrStage::ready)
      << f.asr->state().errorMessage.value_or(QString()).toStdString();
  EXPECT_EQ(f.refunds(), 1);
  EXPECT_EQ(f.recogniser.count("start"), 5);
  EXPECT_EQ(f.charges(), 2);
  EXPECT_EQ(f.balance(), 70);
  EXPECT_TRUE(f.asrMarkers().isEmpty());
}

TEST(SubtitleAsrGeneration, RunsThatEndWithoutATranslation) {
  struct Case {
    const char *name;
    QList<testing::ScriptedRecogniser::Segment> speech;
    bool echoEngine;  // the translation engine answers the source back
    SubtitleAsrStage stage;
    std::optional<QString> code;
    std::optional<QString> notice;
    int charges;
  };
  const QString hello = QStringLiteral("hello");
  const std::vector<Case> cases = {
      {"Chinese speech stays original, uncharged",
       {{1000, 2500, QStringLiteral("你好"), QStringLiteral("zh")},
        {11000, 12000, QStringLiteral("世界"), QStringLiteral("zh")}},
       false,
       SubtitleAsrStage::ready,
       std::nullopt,
       QStringLiteral("该语言暂不支持翻译成中文，已生成原文字幕"),
       0},
      {"an undecided language stays original without a notice",
       {{1000, 2500, hello, QString()}},
       false,
       SubtitleAsrStage::ready,
       std::nullopt,
       std::nullopt,
       0},
      {"no speech fails and charges nothing",
       {},
       false,
       SubtitleAsrStage::failed,
       QStringLiteral("ASR_NO_SPEECH"),
       std::nullopt,
       0},
      {"no Chinese after the guard is refunded",
       {{1000, 2500, hello, QStringLiteral("en")}},
       true,
       SubtitleAsrStage::ready,
       std::nullopt,
       QStringLiteral("该视频没有可翻译的内容，已生成原文字幕"),
       1},
  };
  for (const Case &c : cases) {
    GenerationFixture f;
    f.recogniser.speech = c.speech;
    if (c.echoEngine) {
      f.mt.table["en"] = {{3, {3}}, {4, {4}}, {2, {2}}};
    }
    f.generate();
    const SubtitleAsrState &state = f.asr->state();
    EXPECT_EQ(state.stage, c.stage) << c.name;
    EXPECT_EQ(state.errorCode, c.code) << c.name;
    EXPECT_EQ(state.notice, c.notice) << c.name;
    EXPECT_EQ(f.charges(), c.charges) << c.name;
    EXPECT_EQ(f.balance(), 100) << c.name;
    EXPECT_TRUE(f.asrMarkers().isEmpty()) << c.name;
    if (c.stage == SubtitleAsrStage::ready) {
      EXPECT_FALSE(state.translated) << c.name;
      EXPECT_TRUE(QFileInfo::exists(f.besideVideo())) << c.name;
    } else {
      EXPECT_FALSE(QFileInfo::exists(f.besideVideo())) << c.name;
      EXPECT_TRUE(f.asr->products().isGenerationStale(fileFingerprintNow(f.video))) << c.name;
    }
  }
}

TEST(SubtitleAsrGeneration, CachedProductsAndAFailedRegeneration) {
  GenerationFixture f;
  f.generate();
  ASSERT_EQ(f.asr->state().stage, SubtitleAsrStage::ready);
  const SubtitleAsrState finished = f.asr->state();

  // A regeneration whose charge is refused keeps the track that worked, with a notice.
  f.service.state().subtitleBilling["wallets"][kRunUser.toStdString()] = 0;
  f.generate(true);
  EXPECT_EQ(f.asr->state().stage, SubtitleAsrStage::ready);
  EXPECT_EQ(f.asr->state().outputPath, finished.outputPath);
  EXPECT_EQ(f.asr->state().notice, QStringLiteral("重新生成没成功，已保留原字幕"));
  EXPECT_EQ(f.asr->state().noticeSerial, finished.noticeSerial + 1);
  EXPECT_TRUE(f.asr->currentCues());

  // A new controller runs the cached path: the cached track and its cached translations, no charge.
  f.makeController();
  f.generate();
  ASSERT_EQ(f.asr->state().stage, SubtitleAsrStage::ready);
  EXPECT_TRUE(f.asr->state().translated);
  EXPECT_EQ(QString::fromUtf8(testing::ModelPackageFixture::read(f.besideVideo())), QString::fromUtf8(kBilingualTrack));
  EXPECT_EQ(f.charges(), 2);  // the first run and the refused regeneration
  EXPECT_EQ(f.recogniser.count("start"), 3);

  // Without the cached track, the export alone is restored and offered for regeneration.
  f.asr->cache().clearAsrTracks(fileFingerprintNow(f.video));
  f.makeController();
  EXPECT_TRUE(testing::awaitTask(f.asr->attachFile(25s, f.video)));
  EXPECT_EQ(f.asr->state().stage, SubtitleAsrStage::ready);
  EXPECT_EQ(f.asr->state().outputPath, f.besideVideo());
  EXPECT_FALSE(f.asr->state().translated);
  EXPECT_TRUE(f.asr->state().regenerationOffered);

  // Clearing deletes the generated products (the export is the panel's to delete) and returns to idle.
  EXPECT_TRUE(testing::awaitTask(f.asr->clearGeneratedSubtitle(f.video)));
  EXPECT_EQ(f.asr->state(), SubtitleAsrState::idle());
  EXPECT_TRUE(f.asr->products().isGenerationStale(fileFingerprintNow(f.video)));
  EXPECT_EQ(f.asr->windowStore().countTranslatedWindows(fileFingerprintNow(f.video)), 0);
}

}  // namespace
}  // namespace ovra
