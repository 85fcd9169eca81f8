/*
 * Sets up a complete translation run that tests can start with one call: a tiny English model
 * package, a two-cue subtitle track, a wallet of 100 crystals and a controller joined to them.
 * Constructing the fixture wires the services but configures no package; configureEnglish()
 * publishes one and enters it in config. translate() then writes the track, runs the controller
 * and waits, after which tests read the controller's state, balance(), charges() and markers().
 */
#pragma once

// The AI subtitle services as production wires them, over the fake service's wallet, the loopback
// package server and (when a test adds them) the fake native sides on the host side of the messenger
// pair.
#include "app/core/net/api_client.h"
#include "app/core/net/request_headers_interceptor.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_translator.h"
#include "app/subtitles_ai/domain/subtitle_charge_api.h"

#include "embedding/binary_messenger.h"
#include "model_package_fixture.h"
#include "support/fake_service/await_task.h"
#include "support/fake_service/fake_service.h"

namespace ovra {

inline const QString kRunUser = QStringLiteral("u-1");

// Builds the smallest package the translator accepts, with seven vocabulary pieces and one-layer
// model settings.
inline QList<testing::ArchiveEntry> englishPackage() {
  nlohmann::json vocab = nlohmann::json::array();
  // A piece's position is its token id, and the engine tables in the tests rely on it: 3 is
  // "hello", 4 "world", 5 "你好", 6 "世界". Inserting or reordering pieces changes those tables'
  // meaning. The "▁" marks the start of a word.
  for (const char *piece : {"<pad>", "<unk>", "</s>", "▁hello", "▁world", "▁你好", "▁世界"}) {
    vocab.push_back(nlohmann::json::array({piece, -1.0}));
  }
  const nlohmann::json tokenizer = {{"model", {{"type", "Unigram"}, {"unk_id", 1}, {"vocab", vocab}}},
                                    {"added_tokens", nlohmann::json::array({{{"id", 2}, {"special", true}}})}};
  // These values must agree with the vocabulary above: vocabSize is its seven pieces, id 2 is
  // "</s>" and id 0 is "<pad>", which also starts the decoder.
  const nlohmann::json meta = {{"format", 1},           {"vocabSize", 7},       {"decoderStartTokenId", 0},
                               {"eosTokenId", 2},       {"padTokenId", 0},      {"numHeads", 1},
                               {"numLayers", 1},        {"headDim", 4},         {"hiddenSize", 4},
                               {"maxSourceLength", 64}, {"maxTargetLength", 64}};
  // The two model files hold three bytes each and cannot be run; translated tokens come from the
  // table engine that a test adds.
  return {{QStringLiteral("en/mt_config.json"), QByteArray::fromStdString(meta.dump())},
          {QStringLiteral("en/tokenizer.json"), QByteArray::fromStdString(tokenizer.dump())},
          {QStringLiteral("en/encoder.onnx"), "enc"},
          {QStringLiteral("en/decoder.onnx"), "dec"}};
}

// The translation controller as production wires it, over the fake service's wallet, the loopback
// package server and (when a test adds it) the table engine on the host side of the messenger pair.
struct MtRunFixture : testing::ModelPackageFixture {
  testing::FakeService service;
  BinaryMessengerPair pair;
  std::unique_ptr<ApiClient> client;
  // Read afresh through the reader below, so a test may change entries after construction and
  // before a run.
  nlohmann::json config = {{"subtitle.translate.enabled", true}};
  std::shared_ptr<SubtitleTranslator> translator;
  std::unique_ptr<SubtitleMtController> controller;
  // The base class is constructed first, so dir is ready here, and video can in turn build on
  // videoDir.
  QString videoDir = dir.filePath(QStringLiteral("videos"));
  QString video = videoDir + QStringLiteral("/movie.mkv");

  MtRunFixture() {
    service.start();
    service.state().issueTokens();
    service.state().sessionUserId = kRunUser;
    service.state().subtitleBilling = {{"cost", 30}, {"freePerDay", 0}, {"wallets", {{kRunUser.toStdString(), 100}}}};
    ApiClientSettings settings;
    settings.apiBaseUrl = service.apiBaseUrl();
    settings.clientVersion = QStringLiteral("1.0.0");
    client = std::make_unique<ApiClient>(settings);
    testing::FakeService *svc = &service;
    client->addInterceptor(std::make_unique<RequestHeadersInterceptor>(
        [svc]() -> QCoro::Task<std::optional<QString>> { co_return QString(svc->state().accessToken); },
        settings.clientVersion));
    // Captures this and is handed to both translator and controller, so the fixture must stay at
    // one address for as long as they live.
    auto reader = [this] { return RemoteConfig::fromResponse(nlohmann::json{{"values", config}}); };
    SubtitleMtDownload::Options options;
    // Without the server's own certificate as an extra authority, package downloads over HTTPS
    // would fail.
    options.extraCaCertificates = {server.certificate().certificate};
    translator = std::make_shared<SubtitleTranslator>(root, reader, pair.appSide(), options);
    SubtitleMtController::Services services;
    services.translator = translator;
    services.chargeApi = std::make_shared<SubtitleChargeApi>(*client);
    services.subtitlesDir = QDir(dir.filePath(QStringLiteral("subtitles")));
    controller = std::make_unique<SubtitleMtController>(QDir(root), nullptr, reader, services);
    write(video, "video bytes");
  }

  // Until this is called a run ends with MT_MODEL_UNAVAILABLE. The hash entered in config is the
  // one publish() returns for the archive, so the download can be checked against it.
  void configureEnglish() {
    const QString sha = publish(QStringLiteral("en.zip"), testing::PackageFormat::zip, englishPackage());
    config["subtitle.translate.mt.en.version"] = "1";
    config["subtitle.translate.mt.en.url"] = server.urlFor(QStringLiteral("en.zip")).toStdString();
    config["subtitle.translate.mt.en.sha256"] = sha.toStdString();
  }
  // Writes the same bytes to the same path at each call, which lets a second translate() find the
  // cached translation of the first.
  SubtitleTrack englishTrack() {
    const QString path = videoDir + QStringLiteral("/movie.en.srt");
    write(path, "1\n00:00:01,000 --> 00:00:02,000\nhello\n\n2\n00:00:03,000 --> 00:00:04,000\nworld\n");
    SubtitleTrack track;
    track.id = QStringLiteral("local:") + path;
    track.path = path;
    track.language = QStringLiteral("en");
    return track;
  }
  void translate(bool online = true, bool vip = false) {
    testing::awaitTask(
        controller->translateTrack([] { return true; }, online, std::nullopt, englishTrack(), kRunUser, video, vip),
        20000);
  }
  int balance() { return service.state().subtitleBilling["wallets"][kRunUser.toStdString()].get<int>(); }
  int charges() const { return service.count("POST", QStringLiteral("/subtitle/translate/charge")); }
  // Covers the translation controller's folder only; the recognition controller keeps its markers
  // in "refunds-asr".
  QStringList markers() const { return QDir(root + QStringLiteral("/refunds")).entryList(QDir::Files); }
};

}  // namespace ovra
