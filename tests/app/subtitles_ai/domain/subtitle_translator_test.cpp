/*
 * Runs the translator end to end against model packages published on a local server and an engine
 * that answers from a table of token ids. A test builds a fixture, publishes a zip per language
 * and puts its version, address and hash into the remote config, which the translator reads
 * through a callback. Calling translateCues then fetches missing packages, turns the cues into id
 * batches, sends them over the messenger pair and decodes the replies. The engine has to be
 * attached to the host side before that call, because a model load that nobody answers fails. The
 * last two tests cover the refusals and failures along this path.
 */
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"
#include "app/subtitles_ai/domain/translation_quality_guard.h"

#include "embedding/binary_messenger.h"
#include "model_package_fixture.h"
#include "support/ai_native_sides/scripted_recogniser.h"
#include "support/fake_service/await_task.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::ArchiveEntry;
using ovra::testing::awaitTask;
using ovra::testing::PackageFormat;

// A tiny vocabulary per language: ids 0 <pad>, 1 <unk>, 2 </s>, then one piece per word.
QByteArray tokenizerJson(const std::vector<std::string> &words) {
  // A piece's id is its position in this array, so the three fixed entries must come first. The
  // words passed in then get ids 3, 4 and so on in the order given, and the engine tables in the
  // tests rely on that.
  nlohmann::json vocab =
      nlohmann::json::array({nlohmann::json::array({"<pad>", 0.0}), nlohmann::json::array({"<unk>", 0.0}),
                             nlohmann::json::array({"</s>", 0.0})});
  for (const std::string &w : words) {
    vocab.push_back(nlohmann::json::array({w, -1.0}));
  }
  // Id 2 is marked special so that the end id closing an engine answer leaves no text in the
  // decoded translation.
  const nlohmann::json root = {{"model", {{"type", "Unigram"}, {"unk_id", 1}, {"vocab", vocab}}},
                               {"added_tokens", nlohmann::json::array({{{"id", 2}, {"special", true}}})}};
  return QByteArray::fromStdString(root.dump());
}

QList<ArchiveEntry> packageEntries(const std::vector<std::string> &words, int maxSource = 256) {
  // The end and padding ids must agree with the first three positions in tokenizerJson. maxSource
  // is the one limit a test varies; it counts ids with the end id included.
  const nlohmann::json meta = {{"format", 1},
                               {"vocabSize", 10},
                               {"decoderStartTokenId", 0},
                               {"eosTokenId", 2},
                               {"padTokenId", 0},
                               {"numHeads", 1},
                               {"numLayers", 1},
                               {"headDim", 4},
                               {"hiddenSize", 4},
                               {"maxSourceLength", maxSource},
                               {"maxTargetLength", 64}};
  // The metadata stands first so that a test can cut it off with mid(1). The two model files hold
  // only a few bytes, since the answers come from a table and not from a model.
  return {{QStringLiteral("pkg/mt_config.json"), QByteArray::fromStdString(meta.dump())},
          {QStringLiteral("pkg/tokenizer.json"), tokenizerJson(words)},
          {QStringLiteral("pkg/encoder.onnx"), "enc"},
          {QStringLiteral("pkg/decoder.onnx"), "dec"}};
}

// Member order matters: the translator is initialised last, from the messenger pair and from the
// root and server of the base class, which are built before it.
struct TranslatorFixture : testing::ModelPackageFixture {
  BinaryMessengerPair pair;
  nlohmann::json config = nlohmann::json::object();
  SubtitleTranslator translator{root,
                                [this] {
                                  // Reads config at the time of the call, so keys a test sets
                                  // after the fixture is built still take effect.
                                  return RemoteConfig::fromResponse(nlohmann::json{{"values", config}});
                                },
                                pair.appSide(), downloadOptions()};

  SubtitleMtDownload::Options downloadOptions() {
    SubtitleMtDownload::Options options;
    // The package server presents its own certificate, which the downloader has to accept as an
    // extra authority or the transfer over TLS would fail.
    options.extraCaCertificates = {server.certificate().certificate};
    return options;
  }
  // Publishes one zip and announces it under the three keys of its language. The hash comes from
  // publish, so it matches the bytes that the server hands out.
  void configure(const std::string &language, const std::string &version, const QList<ArchiveEntry> &entries) {
    const QString name = QString::fromStdString(language + "-" + version + ".zip");
    const QString sha = publish(name, PackageFormat::zip, entries);
    const std::string p = "subtitle.translate.mt." + language;
    config[p + ".version"] = version;
    config[p + ".url"] = server.urlFor(name).toStdString();
    config[p + ".sha256"] = sha.toStdString();
  }
};

SubtitleCue cueOf(const QString &text) {
  return SubtitleCue{std::chrono::seconds(1), std::chrono::seconds(2), text, {}};
}

// Japanese has no direct package to Chinese here, so the text passes through two models: こんにちは
// becomes id 3, the ja table answers 4, which decodes to hello; the en package reads that as its
// own id 3 and answers 4, 你好.
TEST(SubtitleTranslator, TranslatesThroughTheChain) {
  TranslatorFixture f;
  testing::TableTranslationEngine engine(f.pair.hostSide());
  // A package's vocabulary holds its source and its target pieces: ja ▁こんにちは (3) → ▁hello (4), then
  // en ▁hello (3) → ▁你好 (4).
  f.configure("ja", "1", packageEntries({"▁こんにちは", "▁hello"}));
  f.configure("en", "2", packageEntries({"▁hello", "▁你好"}));
  // Each table maps a source id to the ids it yields. The end id 2 maps to itself, so the answer
  // ends the way the input does.
  engine.table["ja"] = {{3, {4}}, {2, {2}}};
  engine.table["en"] = {{3, {4}}, {2, {2}}};
  QList<TranslateProgress> progress;
  const auto out = awaitTask(f.translator.translateCues([] { return true; }, {cueOf(QStringLiteral("こんにちは\n"))},
                                                        [] { return false; }, QStringLiteral(" JA "),
                                                        [&](const TranslateProgress &p) { progress.append(p); }));
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].translation, QStringLiteral("你好"));
  EXPECT_EQ(out[0].text, QStringLiteral("こんにちは\n"));
  EXPECT_EQ(engine.count("loadModel"), 2);
  // The language was passed as " JA " and reaches the engine trimmed and in lower case.
  EXPECT_EQ(engine.calls()[0].arguments()["key"], EncodableValue("ja"));
  EXPECT_EQ(engine.calls()[0].arguments()["intraOpThreads"], EncodableValue(int64_t(0)));
  // The key names both models of the chain with their versions, so a new version of either one
  // changes it.
  EXPECT_EQ(mtModelVersionKey(RemoteConfig::fromResponse(nlohmann::json{{"values", f.config}}), QStringLiteral("ja")),
            QStringLiteral("ja-1+en-2"));
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last().phase, SubtitleTranslatePhase::translating);
  EXPECT_DOUBLE_EQ(progress.last().value, 1.0);
  EXPECT_FALSE(awaitTask(f.translator.needsModelDownload(QStringLiteral("ja"))));

  // Installed packages need no network.
  const auto again = awaitTask(f.translator.translateCues([] { return false; }, {cueOf(QStringLiteral("こんにちは"))},
                                                          [] { return false; }, QStringLiteral("ja")));
  EXPECT_EQ(again[0].translation, QStringLiteral("你好"));
  // Two requests over both runs, one for each package: the second run fetched nothing, although
  // its network check answers false.
  EXPECT_EQ(f.server.requestCount(), 2);
}

// Covers the batch size, the cap on source ids and replies that do not match the lines sent. The
// network and cancel callbacks are left empty, which the translator accepts, and the package is
// still downloaded.
TEST(SubtitleTranslator, BatchesCapsAndShiftsAsTheEngineAnswers) {
  TranslatorFixture f;
  testing::TableTranslationEngine engine(f.pair.hostSide());
  f.configure("en", "1", packageEntries({"▁a", "▁好"}, 4));
  engine.table["en"] = {{3, {4}}, {2, {2}}};
  f.config["subtitle.translate.mt.batchSize"] = 8;
  QList<SubtitleCue> cues;
  for (int i = 0; i < 17; ++i) {
    cues.append(cueOf(QStringLiteral("a")));
  }
  cues[3] = cueOf(QStringLiteral("a a a a a a"));  // 7 ids, capped to 4: three words and the end id
  QList<double> progress;
  const auto out =
      awaitTask(f.translator.translateCues({}, cues, {}, QStringLiteral("en"), [&](const TranslateProgress &p) {
        if (p.phase == SubtitleTranslatePhase::translating) progress.append(p.value);
      }));
  // With a batch size of 8, 17 cues go out as 8 + 8 + 1, so there are three calls and progress
  // moves to 8/17, 16/17 and 1.
  EXPECT_EQ(engine.count("translate"), 3);
  EXPECT_EQ(progress, QList<double>({8.0 / 17, 16.0 / 17, 1.0}));
  // Call 0 loads the model, so call 1 is the first batch. The cap keeps the end id and drops
  // words: six words and the end id become 3, 3, 3, 2.
  EXPECT_EQ(engine.calls()[1].arguments()["batch"].get<EncodableList>()[3], EncodableValue(EncodableList{3, 3, 3, 2}));
  EXPECT_EQ(out[3].translation, QStringLiteral("好 好 好"));

  // An element that is no list is skipped and the lines shift; lines without output stay empty.
  engine.extraOutput = {EncodableValue("junk")};
  engine.dropLast = 1;
  const auto shifted = awaitTask(f.translator.translateCues(
      {}, {cueOf(QStringLiteral("a")), cueOf(QStringLiteral("zzz"))}, {}, QStringLiteral("en")));
  EXPECT_EQ(shifted[0].translation, QStringLiteral("好"));
  // The comparison holds only for a set value, so this line carries an empty string and not a
  // missing translation.
  EXPECT_EQ(shifted[1].translation, QString());
}

// A refusal arrives as a SubtitleJobError whose code the caller can act on. No engine is attached
// here, so the expected code also shows that the refusal comes before any model load.
TEST(SubtitleTranslator, RefusesWhatItCannotDo) {
  struct Case {
    const char *name;
    QString language;
    bool configured, network, cancelled;
    QString code;
  };
  const std::vector<Case> cases = {
      {"no chain", QStringLiteral("fr"), true, true, false, QStringLiteral("MT_LANGUAGE_UNSUPPORTED")},
      {"chinese", QStringLiteral("zh"), true, true, false, QStringLiteral("MT_LANGUAGE_UNSUPPORTED")},
      {"no package", QStringLiteral("en"), false, true, false, QStringLiteral("MT_MODEL_UNAVAILABLE")},
      {"wifi only", QStringLiteral("en"), true, false, false, QStringLiteral("MT_WIFI_ONLY")},
      {"cancelled", QStringLiteral("en"), true, true, true, QStringLiteral("MT_CANCELLED")},
  };
  for (const Case &c : cases) {
    // A new fixture for each case keeps an installed package or a config key from leaking into the
    // next one.
    TranslatorFixture f;
    if (c.configured) {
      f.configure("en", "1", packageEntries({"▁a"}));
    }
    try {
      awaitTask(f.translator.translateCues([&] { return c.network; }, {cueOf(QStringLiteral("a"))},
                                           [&] { return c.cancelled; }, c.language));
      // Without this a case that returns normally would pass unnoticed, since the code is checked
      // only in the handler.
      ADD_FAILURE() << c.name;
    } catch (const SubtitleJobError &e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
    }
  }
}

// Download and load are separate steps: a failed load raises MtEngineError and leaves the finished
// package in the store, while a package that cannot be unpacked properly raises SubtitleJobError.
TEST(SubtitleTranslator, WithoutANativeEngineThePackageIsInstalledThenTheLoadFails) {
  TranslatorFixture f;  // nothing answers "qm/mt_engine"
  f.configure("en", "1", packageEntries({"▁a"}));
  try {
    awaitTask(f.translator.translateCues({}, {cueOf(QStringLiteral("a"))}, {}, QStringLiteral("en")));
    ADD_FAILURE();
  } catch (const MtEngineError &e) {
    EXPECT_EQ(e.message(), QStringLiteral("当前设备不支持端侧翻译"));
  }
  EXPECT_TRUE(awaitTask(f.translator.store().isComplete(QStringLiteral("en"), QStringLiteral("1"))));
  // Releasing after a failed load must finish without throwing.
  awaitTask(f.translator.releaseModels());

  // A package without its metadata cannot be installed.
  TranslatorFixture g;
  // Drops the first entry, mt_config.json; the zip itself stays well formed and its hash matches,
  // so the failure comes from the content.
  g.configure("en", "1", packageEntries({"▁a"}).mid(1));
  try {
    awaitTask(g.translator.translateCues({}, {cueOf(QStringLiteral("a"))}, {}, QStringLiteral("en")));
    ADD_FAILURE();
  } catch (const SubtitleJobError &e) {
    EXPECT_EQ(e.code(), QStringLiteral("MT_MODEL_EXTRACT"));
  }
}

}  // namespace
}  // namespace ovra
