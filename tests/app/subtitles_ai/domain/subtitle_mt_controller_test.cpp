/*
 * Drives whole subtitle runs through the translation and recognition controllers and checks what
 * the user sees, what is paid and what is left on disk. The shared fixture supplies wallet,
 * package server and messenger pair; a test that wants translations adds a table engine on the
 * host side. A translation run charges, fetches its package, translates in batches and writes an
 * .srt file, and a run that yields nothing usable gives the charge back. The last tests cover
 * recognition without an engine and the replay of refunds left by both controllers.
 */
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/core/net/api_client.h"
#include "app/core/net/memory_secure_store.h"
#include "app/core/net/request_headers_interceptor.h"
#include "app/core/net/session_store.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_repository.h"
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"
#include "app/subtitles_ai/domain/subtitle_ai_providers.h"

#include "embedding/binary_messenger.h"
#include "subtitle_run_fixture.h"
#include "support/ai_native_sides/scripted_recogniser.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"
#include "support/media/test_media.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::awaitTask;
using ovra::testing::PackageFormat;

TEST(SubtitleMtControllerRun, TranslatesChargesOnceAndReusesTheCache) {
  MtRunFixture f;
  f.configureEnglish();
  // The engine must exist before translate() is called, since it is what answers on the host side
  // of the pair; it also records the calls counted below.
  testing::TableTranslationEngine engine(f.pair.hostSide());
  // Keys and values are token ids, numbered by position in the fixture's vocabulary: 3 is "hello"
  // and becomes 5, "你好"; 4 is "world" and becomes 6, "世界"; 2 is the end token and maps to itself.
  engine.table["en"] = {{3, {5}}, {4, {6}}, {2, {2}}};
  f.translate();
  const SubtitleTranslateState &state = f.controller->state();
  ASSERT_EQ(state.stage, SubtitleTranslateStage::ready) << state.errorMessage.value_or(QString()).toStdString();
  EXPECT_EQ(state.outputPath, f.videoDir + QStringLiteral("/movie.zh.srt"));
  EXPECT_EQ(state.sourceLanguage, QStringLiteral("en"));
  EXPECT_TRUE(state.bilingual);
  EXPECT_FALSE(state.notice);
  // In a bilingual file each cue keeps its times and puts the translation above the source line.
  EXPECT_EQ(QString::fromUtf8(testing::ModelPackageFixture::read(*state.outputPath)),
            QStringLiteral(
                "1\n00:00:01,000 --> 00:00:02,000\n你好\nhello\n\n2\n00:00:03,000 --> 00:00:04,000\n世界\nworld\n\n"));
  EXPECT_EQ(f.balance(), 70);
  EXPECT_TRUE(f.markers().isEmpty());
  // The model must be released when the run is over, not held until the controller goes away.
  EXPECT_EQ(engine.count("releaseModel"), 1);

  // The same file and model again: no charge, the cached translation comes back judged.
  f.translate();
  EXPECT_EQ(f.controller->state().stage, SubtitleTranslateStage::ready);
  // Still one charge after two runs, so the balance stays at 100 - 30 = 70.
  EXPECT_EQ(f.charges(), 1);
  EXPECT_EQ(f.balance(), 70);

  // Re-export without the source lines rewrites the same file.
  awaitTask(f.controller->exportTrack(false));
  EXPECT_FALSE(f.controller->state().bilingual);
  EXPECT_EQ(QString::fromUtf8(testing::ModelPackageFixture::read(*state.outputPath)),
            QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n你好\n\n2\n00:00:03,000 --> 00:00:04,000\n世界\n\n"));
}

TEST(SubtitleMtControllerRun, WithoutTheEngineTheChargeIsRefunded) {
  MtRunFixture f;  // nothing answers "qm/mt_engine", as on this platform
  f.configureEnglish();
  f.translate();
  EXPECT_EQ(f.controller->state().stage, SubtitleTranslateStage::failed);
  EXPECT_EQ(f.controller->state().errorMessage, QStringLiteral("当前设备不支持端侧翻译"));
  EXPECT_EQ(f.controller->state().errorCode, QStringLiteral("MT_FAILED"));
  // The charge comes before the engine is found missing, so the balance of 100 below is the result
  // of a refund, not of a run that was free.
  EXPECT_EQ(f.charges(), 1);
  EXPECT_EQ(f.balance(), 100);
  EXPECT_TRUE(f.markers().isEmpty());
  // The package was downloaded and unpacked before the failure and stays in the store as version 1
  // of "en".
  EXPECT_TRUE(awaitTask(f.translator->store().isComplete(QStringLiteral("en"), QStringLiteral("1"))));
  EXPECT_FALSE(f.controller->isBusy());
}

// Both refusals have to come before the first package request as well as before the charge, so a
// run that cannot go ahead costs neither crystals nor traffic.
TEST(SubtitleMtControllerRun, UnconfiguredOrOfflineRunsChargeNothing) {
  struct Case {
    const char *name;
    bool configured, online, vip;
    QString code;
  };
  const std::vector<Case> cases = {
      {"no package configured", false, true, false, QStringLiteral("MT_MODEL_UNAVAILABLE")},
      {"offline, not vip", true, false, false, QStringLiteral("MT_NEED_NETWORK")},
  };
  for (const Case &c : cases) {
    MtRunFixture f;
    // Publishing a package makes no request to the server, so the request count below belongs to
    // the run alone.
    if (c.configured) f.configureEnglish();
    f.translate(c.online, c.vip);
    EXPECT_EQ(f.controller->state().errorCode, c.code) << c.name;
    EXPECT_EQ(f.charges(), 0) << c.name;
    EXPECT_EQ(f.server.requestCount(), 0) << c.name;
  }
}

TEST(SubtitleMtControllerRun, NeverReplacesAChineseSubtitleItDidNotWrite) {
  MtRunFixture f;
  f.configureEnglish();
  testing::TableTranslationEngine engine(f.pair.hostSide());
  engine.table["en"] = {{3, {5}}, {4, {6}}, {2, {2}}};
  // This is the path the controller prefers for its output, here already taken by a file it did
  // not create.
  const QString users = f.videoDir + QStringLiteral("/movie.zh.srt");
  testing::ModelPackageFixture::write(users, "the user's own subtitles");
  f.translate();
  ASSERT_EQ(f.controller->state().stage, SubtitleTranslateStage::ready);
  // The result moves to the controller's own subtitles folder under the same file name, instead of
  // overwriting the file beside the video.
  EXPECT_EQ(f.controller->state().outputPath, f.dir.filePath(QStringLiteral("subtitles/movie.zh.srt")));
  EXPECT_EQ(testing::ModelPackageFixture::read(users), "the user's own subtitles");
}

TEST(SubtitleMtControllerRun, NoChineseLineRefundsAndKeepsTheSource) {
  MtRunFixture f;
  f.configureEnglish();
  testing::TableTranslationEngine engine(f.pair.hostSide());
  engine.table["en"] = {{3, {3}}, {4, {4}}, {2, {2}}};  // answers the source back
  f.translate();
  // Such a run still ends as ready rather than failed: the source text is kept, and a notice tells
  // the user why no Chinese appeared.
  ASSERT_EQ(f.controller->state().stage, SubtitleTranslateStage::ready);
  EXPECT_EQ(f.controller->state().notice, QStringLiteral("这条字幕未能翻译成中文，已保留原文"));
  EXPECT_EQ(f.controller->state().noticeSerial, 1);
  EXPECT_EQ(f.balance(), 100);
  EXPECT_TRUE(f.markers().isEmpty());
}

TEST(SubtitleMtControllerRun, DisposalMidRunRefundsAndPublishesNothing) {
  MtRunFixture f;
  f.configureEnglish();
  // One line per batch splits the two-cue track into two batches, which gives the run a boundary
  // at which it can notice the disposal.
  f.config["subtitle.translate.mt.batchSize"] = 1;
  testing::TableTranslationEngine engine(f.pair.hostSide());
  engine.table["en"] = {{3, {5}}, {4, {6}}, {2, {2}}};
  // The first translating report ends the controller's life; the run stops at the next batch.
  QObject::connect(f.controller.get(), &SubtitleMtController::stateChanged, [&] {
    // Earlier stages also emit stateChanged, so the check waits for translating; by then the
    // charge has been made and there is something to refund.
    if (f.controller->state().stage == SubtitleTranslateStage::translating) {
      f.controller->dispose();
    }
  });
  f.translate();
  // The last state published before the disposal stays, because a disposed controller reports
  // neither ready nor failed.
  EXPECT_EQ(f.controller->state().stage, SubtitleTranslateStage::translating);
  // Of the two batches only the first reached the engine.
  EXPECT_EQ(engine.count("translate"), 1);
  EXPECT_EQ(f.charges(), 1);
  EXPECT_EQ(f.balance(), 100);
  EXPECT_TRUE(f.markers().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(f.videoDir + QStringLiteral("/movie.zh.srt")));
  EXPECT_FALSE(f.controller->isBusy());
}

TEST(SubtitleMtControllerRun, KeysAndNoticesFollowTheirRules) {
  // The user is trimmed and inner blanks become "-", the hash is lower-cased and "+" in the model
  // part becomes "-". So " u 1 ", "ABC" and "ja-1+en-2" give "u-1", "abc" and "ja-1-en-2".
  EXPECT_EQ(translationCacheKey(QStringLiteral("ABC"), QStringLiteral("ja-1+en-2"), QStringLiteral(" u 1 ")),
            QStringLiteral("v2_u-1_abc_zh_ja-1-en-2"));
  // A blank user is rejected, as the key could not then tell one user's cache from another's.
  EXPECT_THROW(translationCacheKey(QStringLiteral("h"), QStringLiteral("m"), QStringLiteral(" ")),
               std::invalid_argument);
  TranslationQualityStats stats;
  stats.total = 10;
  stats.translated = 7;
  // The limit lies between these two values: 7 of 10 lines brings the notice, 8 of 10 does not.
  EXPECT_EQ(coverageNotice(stats, {}), QStringLiteral("部分句子未能翻译（已翻 7/10）"));
  stats.translated = 8;
  EXPECT_FALSE(coverageNotice(stats, {}));
}

}  // namespace
}  // namespace ovra

namespace ovra {
namespace {

TEST(SubtitleAsrControllerRun, AsWiredGenerationEndsBeforeAnyDownloadOrCharge) {
  MtRunFixture f;
  // Recognition packages are configured, yet nothing answers the recognition channel here.
  const QString sha = f.publish(QStringLiteral("small.zip"), PackageFormat::zip,
                                {{QStringLiteral("encoder.onnx"), "e"},
                                 {QStringLiteral("decoder.onnx"), "d"},
                                 {QStringLiteral("tokens.txt"), "t"}});
  f.config["subtitle.translate.asr.small.version"] = "1";
  f.config["subtitle.translate.asr.small.url"] = f.server.urlFor(QStringLiteral("small.zip")).toStdString();
  f.config["subtitle.translate.asr.small.sha256"] = sha.toStdString();
  SubtitleAsrController::Services services;
  services.subtitleMtDir = f.root;
  // The reader builds the configuration from the fixture's map at each call, so it sees the
  // package entries set above.
  services.config = [&f] { return RemoteConfig::fromResponse(nlohmann::json{{"values", f.config}}); };
  services.engine = std::make_shared<SubtitleAsrEngine>(f.pair.appSide());
  services.repository = std::make_shared<SubtitleAsrRepository>(SubtitleAsrStore(f.root), f.makeDownload());
  services.translator = f.translator;
  // Uses the fixture's client, so a charge made by this controller would show up in f.charges().
  services.chargeApi = std::make_shared<SubtitleChargeApi>(*f.client);
  SubtitleAsrController controller(services);
  const QString video = testing::testMedia().mp4;
  awaitTask(controller.generate([] { return false; }, std::chrono::seconds(5), true, kRunUser, video, false), 20000);
  EXPECT_EQ(controller.state().stage, SubtitleAsrStage::failed);
  EXPECT_EQ(controller.state().errorMessage, QStringLiteral("该设备暂不支持字幕生成"));
  EXPECT_EQ(controller.state().errorCode, QStringLiteral("ASR_FAILED"));
  // The missing engine must be noticed before the configured package is fetched; otherwise the
  // user would wait for a download that cannot be used.
  EXPECT_EQ(f.server.requestCount(), 0);
  EXPECT_EQ(f.charges(), 0);
  EXPECT_FALSE(controller.isBusy());
}

}  // namespace
}  // namespace ovra

namespace ovra {
namespace {

TEST(ResumePendingSubtitleRefunds, ReplaysBothControllersForTheSignedInUserOnly) {
  MtRunFixture f;
  auto api = std::make_shared<SubtitleChargeApi>(*f.client);
  SubtitleAsrController::Services asrServices;
  asrServices.subtitleMtDir = f.root;
  asrServices.chargeApi = api;
  auto asr = std::make_shared<SubtitleAsrController>(asrServices);
  // The replay takes shared pointers, so ownership moves out of the fixture. f.controller is null
  // from here on, and f.translate() can no longer be used. Being declared after f, mt is destroyed
  // before the services it relies on.
  std::shared_ptr<SubtitleMtController> mt(f.controller.release());
  // One marker in each controller's folder, for runs the service no longer holds.
  SubtitleChargeLedger mtMarkers(f.root + QStringLiteral("/refunds"), api, AppLogger(QStringLiteral("t")), {});
  // These two ledgers only write files; their folders are the ones the controllers read, "refunds"
  // for translation and "refunds-asr" for recognition.
  SubtitleChargeLedger asrMarkers(f.root + QStringLiteral("/refunds-asr"), api, AppLogger(QStringLiteral("t")), {});
  mtMarkers.writeRefundMarker(QStringLiteral("run-a"), kRunUser);
  asrMarkers.writeRefundMarker(QStringLiteral("run-b"), kRunUser);
  MemorySecureStore secrets;
  auto session = std::make_shared<SessionStore>(secrets);

  awaitTask(resumePendingSubtitleRefunds(session, mt, asr));  // nobody signed in: nothing is sent
  EXPECT_EQ(f.service.count("POST", QStringLiteral("/subtitle/translate/refund")), 0);

  awaitTask(session->setCurrentUserId(kRunUser));
  awaitTask(resumePendingSubtitleRefunds(session, mt, asr));
  // One request for each folder. Both markers carry the signed-in user, since a replay leaves
  // those of other users alone.
  EXPECT_EQ(f.service.count("POST", QStringLiteral("/subtitle/translate/refund")), 2);
  // The service knows neither run, yet both markers are dropped, so the next start has nothing to
  // repeat.
  EXPECT_TRUE(QDir(f.root + QStringLiteral("/refunds")).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(QDir(f.root + QStringLiteral("/refunds-asr")).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace ovra
