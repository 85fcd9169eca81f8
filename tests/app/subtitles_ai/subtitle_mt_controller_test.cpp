/*
 * Drives the translation controller through whole runs and looks at what a user would notice: the
 * subtitle file, the state and notices, and the wallet balance. A run takes an English track,
 * charges the wallet on the fake service, installs the package if needed, translates through the
 * messenger pair and writes a Chinese file. The tests share one rule about money: a run that
 * yields no Chinese must leave the balance at 100, either by stopping before the charge or by a
 * refund. A failed run does not throw; its outcome is read from the controller's state afterwards.
 */
#include "app/core/net/api_client.h"
#include "app/core/net/request_headers_interceptor.h"
#include "app/subtitles_ai/subtitle_mt_controller.h"
#include "app/subtitles_ai/subtitle_translator.h"

#include "embedding/binary_messenger.h"
#include "model_package_fixture.h"
#include "support/ai_native_sides/scripted_recogniser.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::ArchiveEntry;
using ovra::testing::awaitTask;
using ovra::testing::PackageFormat;

// Used for the session on the service, for the wallet and for the run itself; the three must match
// for a charge to reach this wallet.
const QString kUser = QStringLiteral("u-1");

QList<ArchiveEntry> englishPackage() {
  nlohmann::json vocab = nlohmann::json::array();
  // Position gives the id: hello is 3, world 4, 你好 5 and 世界 6. The engine tables in the tests use
  // these numbers, and vocabSize below is the length of this list.
  for (const char *piece : {"<pad>", "<unk>", "</s>", "▁hello", "▁world", "▁你好", "▁世界"}) {
    vocab.push_back(nlohmann::json::array({piece, -1.0}));
  }
  const nlohmann::json tokenizer = {{"model", {{"type", "Unigram"}, {"unk_id", 1}, {"vocab", vocab}}},
                                    {"added_tokens", nlohmann::json::array({{{"id", 2}, {"special", true}}})}};
  const nlohmann::json meta = {{"format", 1},     {"vocabSize", 7},  {"decoderStartTokenId", 0}, {"eosTokenId", 2},
                               {"padTokenId", 0}, {"numHeads", 1},   {"numLayers", 1},          {"headDim", 4},
                               {"hiddenSize", 4}, {"maxSourceLength", 64}, {"maxTargetLength", 64}};
  return {{QStringLiteral("en/mt_config.json"), QByteArray::fromStdString(meta.dump())},
          {QStringLiteral("en/tokenizer.json"), QByteArray::fromStdString(tokenizer.dump())},
          {QStringLiteral("en/encoder.onnx"), "enc"},
          {QStringLiteral("en/decoder.onnx"), "dec"}};
}

// The translation controller as production wires it, over the fake service's wallet, the loopback
// package server and (when a test adds it) the table engine on the host side of the messenger pair.
struct MtRunFixture : testing::ModelPackageFixture {
  // The declaration order is also a lifetime rule. Members are destroyed from the bottom up, so
  // the controller goes before the client that its charge API refers to, and the client before the
  // service that its interceptor points to.
  testing::FakeService service;
  BinaryMessengerPair pair;
  std::unique_ptr<ApiClient> client;
  nlohmann::json config = {{"subtitle.translate.enabled", true}};
  std::shared_ptr<SubtitleTranslator> translator;
  std::unique_ptr<SubtitleMtController> controller;
  QString videoDir = dir.filePath(QStringLiteral("videos"));
  QString video = videoDir + QStringLiteral("/movie.mkv");

  MtRunFixture() {
    // The service has to run before its base address is read for the client settings.
    service.start();
    service.state().issueTokens();
    service.state().sessionUserId = kUser;
    // One translation costs 30, there is no free daily quota and the wallet starts at 100, so a
    // charged run leaves 70 and a refunded one 100.
    service.state().subtitleBilling = {{"cost", 30}, {"freePerDay", 0}, {"wallets", {{kUser.toStdString(), 100}}}};
    ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.0.0");
    client = std::make_unique<ApiClient>(settings);
    testing::FakeService *svc = &service;
    client->addInterceptor(std::make_unique<RequestHeadersInterceptor>(
        [svc]() -> QCoro::Task<std::optional<QString>> { co_return QString(svc->state().accessToken); },
        settings.clientVersion));
    // Shared by the translator and the controller, so both see the same config. It captures this
    // and reads config when called, which lets configureEnglish run after construction; the
    // fixture must therefore stay where it was built.
    auto reader = [this] { return RemoteConfig::fromResponse(nlohmann::json{{"values", config}}); };
    SubtitleMtDownload::Options options;
    options.extraCaCertificates = {server.certificate().certificate};
    translator = std::make_shared<SubtitleTranslator>(root, reader, pair.appSide(), options);
    SubtitleMtController::Services services;
    services.translator = translator;
    services.chargeApi = std::make_shared<SubtitleChargeApi>(*client);
    services.subtitlesDir = QDir(dir.filePath(QStringLiteral("subtitles")));
    controller = std::make_unique<SubtitleMtController>(QDir(root), nullptr, reader, services);
    write(video, "video bytes");
  }

  // Kept out of the constructor so that a test can run with no package on offer.
  void configureEnglish() {
    const QString sha = publish(QStringLiteral("en.zip"), PackageFormat::zip, englishPackage());
    config["subtitle.translate.mt.en.version"] = "1";
    config["subtitle.translate.mt.en.url"] = server.urlFor(QStringLiteral("en.zip")).toStdString();
    config["subtitle.translate.mt.en.sha256"] = sha.toStdString();
  }
  SubtitleTrack englishTrack() {
    const QString path = videoDir + QStringLiteral("/movie.en.srt");
    // Written again on each run with the same bytes, which is what lets a second run find the
    // cached translation.
    write(path, "1\n00:00:01,000 --> 00:00:02,000\nhello\n\n2\n00:00:03,000 --> 00:00:04,000\nworld\n");
    SubtitleTrack track;
    track.id = QStringLiteral("local:") + path;
    track.path = path;
    track.language = QStringLiteral("en");
    return track;
  }
  // Waits for the run to finish, so a test can read state, balance and files straight after it.
  void translate(bool online = true, bool vip = false) {
    awaitTask(controller->translateTrack([] { return true; }, online, std::nullopt, englishTrack(), kUser, video, vip),
              20000);
  }
  int balance() { return service.state().subtitleBilling["wallets"][kUser.toStdString()].get<int>(); }
  int charges() const { return service.count("POST", QStringLiteral("/subtitle/translate/charge")); }
  // Files under the refunds directory of the model root. Empty is expected after a completed run
  // and after a refund alike, so that nothing is left to settle.
  QStringList markers() const { return QDir(root + QStringLiteral("/refunds")).entryList(QDir::Files); }
};

TEST(SubtitleMtControllerRun, TranslatesChargesOnceAndReusesTheCache) {
  MtRunFixture f;
  f.configureEnglish();
  testing::TableTranslationEngine engine(f.pair.hostSide());
  // hello (3) yields 你好 (5) and world (4) yields 世界 (6); the end id maps to itself.
  engine.table["en"] = {{3, {5}}, {4, {6}}, {2, {2}}};
  f.translate();
  const SubtitleTranslateState &state = f.controller->state();
  ASSERT_EQ(state.stage, SubtitleTranslateStage::ready) << state.errorMessage.value_or(QString()).toStdString();
  EXPECT_EQ(state.outputPath, f.videoDir + QStringLiteral("/movie.zh.srt"));
  EXPECT_EQ(state.sourceLanguage, QStringLiteral("en"));
  EXPECT_TRUE(state.bilingual);
  EXPECT_FALSE(state.notice);
  // A bilingual export puts the Chinese line above its source line and keeps numbering and times.
  EXPECT_EQ(QString::fromUtf8(testing::ModelPackageFixture::read(*state.outputPath)),
            QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n你好\nhello\n\n2\n00:00:03,000 --> 00:00:04,000\n世界\nworld\n\n"));
  EXPECT_EQ(f.balance(), 70);
  EXPECT_TRUE(f.markers().isEmpty());
  // The model is given back to the engine when the run ends and does not stay loaded.
  EXPECT_EQ(engine.count("releaseModel"), 1);

  // The same file and model again: no charge, the cached translation comes back judged.
  f.translate();
  EXPECT_EQ(f.controller->state().stage, SubtitleTranslateStage::ready);
  // Still the one charge of the first run: a cached translation is free for the same user, file
  // and model.
  EXPECT_EQ(f.charges(), 1);
  EXPECT_EQ(f.balance(), 70);

  // Re-export without the source lines rewrites the same file.
  awaitTask(f.controller->exportTrack(false));
  EXPECT_FALSE(f.controller->state().bilingual);
  EXPECT_EQ(QString::fromUtf8(testing::ModelPackageFixture::read(*state.outputPath)),
            QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n你好\n\n2\n00:00:03,000 --> 00:00:04,000\n世界\n\n"));
}

// The load fails only after the wallet was charged, so this covers the refund: one charge is on
// record, yet the balance is back at 100.
TEST(SubtitleMtControllerRun, WithoutTheEngineTheChargeIsRefunded) {
  MtRunFixture f;  // nothing answers "qm/mt_engine", as on this platform
  f.configureEnglish();
  f.translate();
  EXPECT_EQ(f.controller->state().stage, SubtitleTranslateStage::failed);
  EXPECT_EQ(f.controller->state().errorMessage, QStringLiteral("当前设备不支持端侧翻译"));
  EXPECT_EQ(f.controller->state().errorCode, QStringLiteral("MT_FAILED"));
  EXPECT_EQ(f.charges(), 1);
  EXPECT_EQ(f.balance(), 100);
  EXPECT_TRUE(f.markers().isEmpty());
  // The failure does not remove the downloaded package, so a later run need not fetch it again.
  EXPECT_TRUE(awaitTask(f.translator->store().isComplete(QStringLiteral("en"), QStringLiteral("1"))));
  // A failed run must clear the busy state, or no further run could be told apart from one in
  // progress.
  EXPECT_FALSE(f.controller->isBusy());
}

// Both conditions must be found before money or traffic is spent, hence no charge and no request
// to the package server.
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
  // This is the path the controller chose in the first test, so the file stands exactly where the
  // output would go.
  const QString users = f.videoDir + QStringLiteral("/movie.zh.srt");
  testing::ModelPackageFixture::write(users, "the user's own subtitles");
  f.translate();
  ASSERT_EQ(f.controller->state().stage, SubtitleTranslateStage::ready);
  // The name stays the same but the folder changes to the controller's own subtitles directory,
  // and the existing file keeps its bytes.
  EXPECT_EQ(f.controller->state().outputPath, f.dir.filePath(QStringLiteral("subtitles/movie.zh.srt")));
  EXPECT_EQ(testing::ModelPackageFixture::read(users), "the user's own subtitles");
}

TEST(SubtitleMtControllerRun, NoChineseLineRefundsAndKeepsTheSource) {
  MtRunFixture f;
  f.configureEnglish();
  testing::TableTranslationEngine engine(f.pair.hostSide());
  engine.table["en"] = {{3, {3}}, {4, {4}}, {2, {2}}};  // answers the source back
  f.translate();
  // Ending without any Chinese is not a failure: the stage is ready, a notice tells the user that
  // the source was kept, and the charge of 30 is returned.
  ASSERT_EQ(f.controller->state().stage, SubtitleTranslateStage::ready);
  EXPECT_EQ(f.controller->state().notice, QStringLiteral("这条字幕未能翻译成中文，已保留原文"));
  EXPECT_EQ(f.controller->state().noticeSerial, 1);
  EXPECT_EQ(f.balance(), 100);
  EXPECT_TRUE(f.markers().isEmpty());
}

TEST(SubtitleMtControllerRun, KeysAndNoticesFollowTheirRules) {
  // The user id is trimmed and its inner space becomes a dash, the hash goes to lower case, and
  // the plus between the two models becomes a dash too.
  EXPECT_EQ(translationCacheKey(QStringLiteral("ABC"), QStringLiteral("ja-1+en-2"), QStringLiteral(" u 1 ")),
            QStringLiteral("v2_u-1_abc_zh_ja-1-en-2"));
  // A blank user id is refused, because entries of different users could otherwise share a key.
  EXPECT_THROW(translationCacheKey(QStringLiteral("h"), QStringLiteral("m"), QStringLiteral(" ")), std::invalid_argument);
  TranslationQualityStats stats;
  stats.total = 10;
  stats.translated = 7;
  // 7 of 10 lines (0.7) bring the notice and 8 of 10 (0.8) do not, so the threshold lies above 0.7
  // and no higher than 0.8.
  EXPECT_EQ(coverageNotice(stats, {}), QStringLiteral("部分句子未能翻译（已翻 7/10）"));
  stats.translated = 8;
  EXPECT_FALSE(coverageNotice(stats, {}));
}

}  // namespace
}  // namespace ovra
