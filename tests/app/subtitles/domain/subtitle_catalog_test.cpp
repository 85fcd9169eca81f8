/*
 * Checks how subtitle tracks for a video are found, named, scored and chosen. The first tests feed
 * the language and matching functions with tables, and the later ones run a real SubtitleService
 * over files in a temporary folder. That service gets its embedded tracks from a counting probe,
 * its resource files from a fake and its settings from a JSON object that the tests change between
 * calls. Each detection joins embedded, sibling and resource files into one catalog, and the
 * auto-selection then picks from its tracks.
 */
#include "app/subtitles/domain/subtitle_language.h"
#include "app/subtitles/domain/subtitle_matching.h"
#include "app/subtitles/domain/subtitle_service.h"

#include "support/fake_service/await_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/subtitles/domain/subtitle_test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ovra {
namespace {

using ovra::testing::awaitTask;

TEST(SubtitleLanguages, NormalisationNamesAndFileNames) {
  // Case, surrounding spaces and the underscore separator do not matter: "ZH_tw" and " Big5 " both
  // end as zh-Hant. Simplified Chinese is the plain "zh", so "zh-Hans-CN" loses both its script
  // and its region. A code that is not known, such as "yue", gives an empty string and is not
  // passed through.
  const std::vector<std::pair<QString, QString>> codes{{QStringLiteral("ZH_tw"), QStringLiteral("zh-Hant")},
                                                       {QStringLiteral("chi-TW"), QStringLiteral("zh-Hant")},
                                                       {QStringLiteral("zh-Hans-CN"), QStringLiteral("zh")},
                                                       {QStringLiteral("pt-BR"), QStringLiteral("pt")},
                                                       {QStringLiteral("yue"), QString()},
                                                       {QStringLiteral(" Big5 "), QStringLiteral("zh-Hant")},
                                                       {QStringLiteral("zh-hans"), QStringLiteral("zh")},
                                                       {QStringLiteral("eng"), QStringLiteral("en")},
                                                       {QString(), QString()}};
  for (const auto &[in, out] : codes) {
    EXPECT_EQ(normalizeSubtitleLanguage(in), out) << in.toStdString();
  }
  EXPECT_EQ(normalizeSubtitleLanguage(std::nullopt), QString());
  EXPECT_EQ(subtitleLanguageName(QStringLiteral("ja")), QStringLiteral("日本語"));
  // An unknown code serves as its own name, unless the caller hands in a fallback as in the last
  // check of this group.
  EXPECT_EQ(subtitleLanguageName(QStringLiteral("xx")), QStringLiteral("xx"));
  EXPECT_EQ(subtitleLanguageName(QString()), QString());
  EXPECT_EQ(subtitleLanguageName(QStringLiteral("xx"), QStringLiteral("字幕")), QStringLiteral("字幕"));

  // A piece such as "forced" is skipped on either side of the language, and a backslash path is
  // split as well. Of the joined "chs&eng" the first language counts, which gives zh.
  const std::vector<std::pair<QString, QString>> files{
      {QStringLiteral("/v/Movie.chs&eng.srt"), QStringLiteral("zh")},
      {QStringLiteral("C:\\v\\Movie.forced.EN.srt"), QStringLiteral("en")},
      {QStringLiteral("/v/Movie.en.forced.srt"), QStringLiteral("en")},
      {QStringLiteral("/v/en.srt"), QString()},  // the first piece is the media name, never a language
      {QStringLiteral("/v/Movie.srt"), QString()}};
  for (const auto &[path, code] : files) {
    // A missing language is compared as an empty string, so the table needs no optional.
    const auto language = languageFromSubtitleFileName(path);
    EXPECT_EQ(language ? language->code : QString(), code) << path.toStdString();
  }
  EXPECT_TRUE(isTextSubtitlePath(QStringLiteral("/v/Movie.SRT")));
  // A name that is only an extension has no base name and does not count as a subtitle.
  EXPECT_FALSE(isTextSubtitlePath(QStringLiteral("/v/.srt")));
  EXPECT_FALSE(isTextSubtitlePath(QStringLiteral("/v/Movie.sub")));
}

TEST(SubtitleMatching, TableForMovieMkv) {
  struct Case {
    QString name;
    // nullopt means that the file must not match at all, which is different from a low score.
    std::optional<int> score;
    QString language;
  };
  // An exact name scores 100 and a name with accepted suffixes 80, with 10 more for a preferred
  // language. "Movie.en.forced.srt" therefore gets 80 + 10 = 90, while "Movie.ja.ass" stays at 80
  // because only "en" is preferred. One piece that is not understood, such as "foo" or the empty
  // piece in "Movie..srt", rejects the whole name.
  const std::vector<Case> cases{
      {QStringLiteral("movie.srt"), 100, {}},
      {QStringLiteral("Movie.EN.srt"), 90, QStringLiteral("en")},
      {QStringLiteral("Movie.forced.srt"), 80, {}},
      {QStringLiteral("Movie.en.forced.srt"), 90, QStringLiteral("en")},
      {QStringLiteral("Movie.ja.ass"), 80, QStringLiteral("ja")},
      {QStringLiteral("Movie.en.foo.srt"), std::nullopt, {}},
      {QStringLiteral("Movie2.srt"), std::nullopt, {}},
      {QStringLiteral("Movie.chs&eng.srt"), std::nullopt, {}},
      {QStringLiteral("Movie..srt"), std::nullopt, {}},
      {QStringLiteral("Movie.en.sub"), std::nullopt, {}},
  };
  for (const Case &c : cases) {
    // The media name is given in lower case while most table names start with a capital, so the
    // comparison has to ignore case. The false flag marks a file that does not come from the
    // resource.
    const auto match = matchSubtitleCandidate({QStringLiteral("/v/") + c.name, false}, QStringLiteral("movie"),
                                              {QStringLiteral("en")});
    // Stops the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(match.has_value(), c.score.has_value()) << c.name.toStdString();
    if (match) {
      EXPECT_EQ(match->score, *c.score) << c.name.toStdString();
      EXPECT_EQ(match->language, c.language) << c.name.toStdString();
    }
  }
  // The last candidate is flagged as a resource file and gets 100 + 5 = 105, so it moves to the
  // front. The two forced files tie at 80 and are then ordered by path, which puts /v/a before
  // /v/b although it was given second.
  const QList<SubtitleMatch> sorted = matchSubtitleCandidates({{QStringLiteral("/v/b/Movie.forced.srt"), false},
                                                               {QStringLiteral("/v/a/Movie.forced.srt"), false},
                                                               {QStringLiteral("/v/Movie.srt"), true}},
                                                              {QStringLiteral("eng")}, QStringLiteral("/v/Movie.mkv"));
  ASSERT_EQ(sorted.size(), 3);
  EXPECT_EQ(sorted[0].score, 105);
  EXPECT_EQ(sorted[1].candidate.path, QStringLiteral("/v/a/Movie.forced.srt"));
}

// Files of one resource as the stores would give them.
class FakeResourceFiles final : public SubtitleResourceFiles {
 public:
  QList<SubtitleResourceFile> files;
  QHash<QString, SubtitleLocalFile> local;
  // Makes only resourceFiles fail; localFiles keeps answering.
  bool detailFails = false;

  QCoro::Task<Result<QList<SubtitleResourceFile>>> resourceFiles(QString) override {
    if (detailFails) {
      co_return Failure(AppError::create(AppErrorCode::notFound, QStringLiteral("资源不存在")));
    }
    co_return Success(files);
  }
  QCoro::Task<Result<QHash<QString, SubtitleLocalFile>>> localFiles(QStringList ids) override {
    QHash<QString, SubtitleLocalFile> out;
    for (const QString &id : ids) {
      // An id without an entry is left out of the answer and does not appear with a default value.
      if (local.contains(id)) {
        out.insert(id, local.value(id));
      }
    }
    co_return Success(out);
  }
};

class CountingProbe final : public EmbeddedSubtitleProbe {
 public:
  // Counts the probe runs, so that a test can prove that a detection did not ask the probe.
  int calls = 0;
  bool isSupported() const override { return true; }
  QCoro::Task<Result<QList<SubtitleTrack>>> probe(QString) override {
    ++calls;
    SubtitleTrack embedded;
    embedded.id = QStringLiteral("embedded:0");
    embedded.name = QStringLiteral("English");
    embedded.source = SubtitleSourceType::embedded;
    embedded.language = QStringLiteral("ENG");
    embedded.embeddedIndex = 0;
    co_return Success(QList<SubtitleTrack>{embedded});
  }
};

struct CatalogFixture {
  QTemporaryDir dir;
  // The service reads this through a lambda whenever it needs its settings, so a test can assign
  // new values after the fixture is built. That lambda holds this, so the fixture must stay where
  // it was made.
  nlohmann::json config = nlohmann::json::object();
  std::shared_ptr<CountingProbe> probe = std::make_shared<CountingProbe>();
  std::shared_ptr<FakeResourceFiles> resources = std::make_shared<FakeResourceFiles>();
  // Must be declared after probe and resources: members are initialised in order, and this
  // initialiser copies both pointers.
  SubtitleService service{
      {std::make_shared<SubtitleLocalProvider>(), std::make_shared<SubtitleEmbeddedProvider>(probe)},
      [this] { return RemoteConfig::fromResponse(config); },
      resources};

  QString touch(const QString &name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT is used because ASSERT needs a function that returns void. The same one-cue text goes
    // into every file, the media file included.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\n00:00:01,000 --> 00:00:02,000\nx\n");
    return path;
  }
  SubtitleCatalog detect(const QString &media, const QString &resourceId = {}) {
    const Result<SubtitleCatalog> result =
        awaitTask(service.detect(media, QStringLiteral("Movie.mkv"), resourceId, QStringLiteral("r1_0"), false));
    // A failed detection is recorded here, and the empty catalog then lets the caller's own checks
    // run without reading a missing value.
    EXPECT_TRUE(result.isSuccess());
    return result.isSuccess() ? result.value() : SubtitleCatalog{};
  }
};

TEST(SubtitleCatalogDetection, SiblingsResourceFilesAndAutoSelection) {
  CatalogFixture f;
  const QString media = f.touch(QStringLiteral("Movie.mkv"));
  const QString upper = f.touch(QStringLiteral("Movie.SRT"));
  // This file and Other.srt must not show up: one has no base name, the other belongs to a
  // different video.
  f.touch(QStringLiteral(".srt"));
  const QString english = f.touch(QStringLiteral("Movie.en.srt"));
  f.touch(QStringLiteral("Other.srt"));
  // The resource's own subtitle was downloaded into the same folder.
  f.resources->files = {{QStringLiteral("r1_1"), QStringLiteral("pack/Movie.en.srt"), QStringLiteral("Movie.en.srt")},
                        {QStringLiteral("r1_2"), QStringLiteral("pack/readme.txt"), QStringLiteral("readme.txt")},
                        {QStringLiteral("r1_3"), QStringLiteral("pack/gone.srt"), QStringLiteral("gone.srt")}};
  // r1_3 is known but flagged false, and its file is never created, so it gives no track. r1_2 is
  // a text file without a local entry. Only r1_1 is left, and its path is the one the folder
  // listing finds too.
  f.resources->local = {{QStringLiteral("r1_1"), {english, true}},
                        {QStringLiteral("r1_3"), {f.dir.filePath(QStringLiteral("Movie.gone.srt")), false}}};
  f.config = {{"subtitle.autoSelect.enabled", true}, {"subtitle.autoSelect.language", "eng"}};

  const SubtitleCatalog catalog = f.detect(media, QStringLiteral("r1"));
  // The three are the embedded track, Movie.SRT and Movie.en.srt.
  ASSERT_EQ(catalog.tracks.size(), 3) << catalog.toString().toStdString();
  EXPECT_EQ(catalog.tracks[0].id, QStringLiteral("embedded:0"));
  EXPECT_EQ(catalog.tracks[0].language, QStringLiteral("en"));        // normalised from the probe's "ENG"
  EXPECT_EQ(catalog.tracks[1].id, QStringLiteral("local:") + upper);  // exact name: 100
  EXPECT_EQ(catalog.tracks[1].source, SubtitleSourceType::local);
  EXPECT_EQ(catalog.tracks[2].id, QStringLiteral("local:") + english);  // 80 + 5 resource + 10 preferred
  EXPECT_EQ(catalog.tracks[2].source, SubtitleSourceType::torrent);     // once, as the resource's file
  ASSERT_TRUE(catalog.autoSelected.has_value());
  // Both the embedded track and Movie.en.srt are English, so the earlier one in the catalog wins.
  EXPECT_EQ(catalog.autoSelected->id, QStringLiteral("embedded:0"));

  // Providers switched off by configuration: the probe is not asked, files are not listed.
  f.config = {{"subtitle.embedded.enabled", false}, {"subtitle.local.enabled", false}};
  // The first detection has already used the probe, so the count is cleared to measure the next
  // one alone.
  f.probe->calls = 0;
  // With local files switched off, the resource's own subtitle is gone too, although its id is
  // passed.
  EXPECT_TRUE(f.detect(media, QStringLiteral("r1")).tracks.isEmpty());
  EXPECT_EQ(f.probe->calls, 0);
  // An empty media path runs nothing.
  f.config = nlohmann::json::object();
  // The settings were emptied just before, which lifts both switches. The empty result therefore
  // comes from the empty path and not from the configuration.
  EXPECT_EQ(f.detect(QString()), SubtitleCatalog::empty());
  EXPECT_EQ(f.probe->calls, 0);
  // A resource that cannot be read only removes the resource candidates.
  f.resources->detailFails = true;
  // Still three, because Movie.en.srt is also found as a sibling of the video. This also shows
  // that both providers are on when the settings are empty.
  EXPECT_EQ(f.detect(media, QStringLiteral("r1")).tracks.size(), 3);
}

TEST(SubtitleCatalogDetection, AutoSelectionRules) {
  CatalogFixture f;
  SubtitleTrack bitmap;
  bitmap.id = QStringLiteral("b");
  bitmap.isBitmap = true;
  bitmap.language = QStringLiteral("en");
  SubtitleTrack first;
  first.id = QStringLiteral("first");
  first.language = QStringLiteral("ja");
  // Copied from first, so that the two differ only in id and language.
  SubtitleTrack english = first;
  english.id = QStringLiteral("en");
  english.language = QStringLiteral("en");
  f.config = {{"subtitle.autoSelect.enabled", true}, {"subtitle.autoSelect.language", "eng"}};
  EXPECT_EQ(f.service.preferredLanguages(), QStringList{QStringLiteral("en")});
  // The bitmap track matches the language and stands first, yet it is passed over. The language
  // match then beats the earlier Japanese track.
  EXPECT_EQ(f.service.autoSelect({bitmap, first, english}, {QStringLiteral("en")})->id, QStringLiteral("en"));
  // Without a text track in a preferred language, the first one that is not a bitmap is taken.
  EXPECT_EQ(f.service.autoSelect({bitmap, first}, {QStringLiteral("en")})->id, QStringLiteral("first"));
  EXPECT_FALSE(f.service.autoSelect({bitmap}, {QStringLiteral("en")}).has_value());
  f.config = {{"subtitle.autoSelect.enabled", false}, {"subtitle.autoSelect.language", "eng"}};
  // Switching auto-selection off hides the preferred language even though one is still configured.
  EXPECT_TRUE(f.service.preferredLanguages().isEmpty());
  EXPECT_FALSE(f.service.autoSelect({first}, {}).has_value());
}

TEST(SubtitleCatalogDetection, SiblingListing) {
  QTemporaryDir dir;
  // 600 matching files exceed the limit of 500 given below, so the listing has to stop at exactly
  // 500.
  for (int i = 0; i < 600; ++i) {
    QFile file(dir.filePath(QStringLiteral("Movie.%1.srt").arg(i)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QFile(dir.filePath(QStringLiteral("notes.txt"))).open(QIODevice::WriteOnly);
  // The link and the folder both carry the .srt extension, so only their file type can keep them
  // out.
  QFile::link(dir.filePath(QStringLiteral("Movie.1.srt")), dir.filePath(QStringLiteral("Movie.link.srt")));
  QDir(dir.path()).mkdir(QStringLiteral("folder.srt"));
  const QStringList found = siblingSubtitleFiles(dir.filePath(QStringLiteral("Movie.mkv")), 500);
  EXPECT_EQ(found.size(), 500);
  for (const QString &path : found) {
    EXPECT_FALSE(path.endsWith(QStringLiteral("link.srt")));
    EXPECT_FALSE(path.endsWith(QStringLiteral("folder.srt")));
  }
  // A bare file name, a video directly in the root folder and a missing folder all give an empty
  // list and no error.
  EXPECT_TRUE(siblingSubtitleFiles(QStringLiteral("Movie.mkv"), 500).isEmpty());
  EXPECT_TRUE(siblingSubtitleFiles(QStringLiteral("/Movie.mkv"), 500).isEmpty());
  EXPECT_TRUE(siblingSubtitleFiles(dir.filePath(QStringLiteral("missing/Movie.mkv")), 500).isEmpty());
}

TEST(SubtitleTrackModel, TextFormsAndJson) {
  const SubtitleTrack generated =
      generatedSubtitleTrack(QStringLiteral("/v/a.zh.srt"), QStringLiteral("zh"), QStringLiteral("a.zh.srt"));
  EXPECT_EQ(generated.id, QStringLiteral("asr-generated:/v/a.zh.srt"));
  EXPECT_EQ(generated.format, SubtitleFormat::srt);
  EXPECT_EQ(generated.toString(), QStringLiteral("SubtitleTrack(asr-generated:/v/a.zh.srt, local, zh)"));
  const JsonMap json = generated.toJson();
  EXPECT_EQ(json["source"], "local");
  // A track that is not embedded has no index, which reads as null in the JSON.
  EXPECT_TRUE(json["embeddedIndex"].is_null());
  // The extension may have a leading dot and any case, while a path without an extension gives
  // unknown.
  EXPECT_EQ(subtitleFormatByExtension(QStringLiteral(".SUB")), SubtitleFormat::sub);
  EXPECT_EQ(subtitleFormatOfPath(QStringLiteral("/a/b")), SubtitleFormat::unknown);
}

}  // namespace
}  // namespace ovra
