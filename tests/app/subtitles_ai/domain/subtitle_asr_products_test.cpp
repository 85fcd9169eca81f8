/*
 * Drives the on-disk stores behind generated subtitles against a temporary folder and checks when
 * a stored file is accepted, ignored or removed. The finished tracks, window translations,
 * language pins and recognition windows are stored by file hash and model key, so a read under a
 * changed key has to miss instead of returning old work. Tests often overwrite a stored file by
 * hand at the path the store itself reports, then read it back through the store. The export test
 * adds an ownership rule: a subtitle edited by the user is neither found as the app's own nor
 * overwritten.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_products.h"
#include "app/subtitles_ai/domain/asr/asr_product_io.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_chunks.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_window_store.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"

#include "model_package_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Sixty-four hex digits; the live preview's file name is expected to carry just the first twelve,
// ab12cd34ef56.
const QString kHash = QStringLiteral("ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12");

// Leaving out the translation gives a cue with source text alone, which is what recognition tracks
// hold.
SubtitleCue productCue(qint64 startMs, qint64 endMs, const QString &text, std::optional<QString> translation = {}) {
  return SubtitleCue{std::chrono::milliseconds(startMs), std::chrono::milliseconds(endMs), text,
                     std::move(translation)};
}

// Member order matters: root is computed from dir, and the stores are built from root, with cache
// ready before products takes it. The stores share one root, as separate folders and files beneath
// it.
struct ProductsFixture {
  QTemporaryDir dir;
  QString root = dir.filePath(QStringLiteral("subtitle_mt"));
  SubtitleMtCache cache{QDir(root)};
  SubtitleAsrWindowStore windows{root};
  SubtitleAsrPinStore pins{root};
  SubtitleAsrProducts products{root, QDir(dir.filePath(QStringLiteral("subtitles"))), cache,
                               AppLogger(QStringLiteral("test"))};
};

TEST(SubtitleAsrProducts, TrackCacheIsAllOrNothing) {
  // The tests of a damaged file reuse the path of a track written properly first, so a miss comes
  // from the content and not from a wrong location.
  ProductsFixture f;
  const QList<SubtitleCue> cues = {productCue(1000, 2500, QStringLiteral("hello")),
                                   productCue(3000, 4000, QStringLiteral("world"))};
  f.cache.writeAsrTrack(cues, kHash, QStringLiteral("en"), QStringLiteral("asr1:small@1+base@"));
  const QString path = f.cache.asrTrackFile(kHash, QStringLiteral("asr1:small@1+base@"));
  // The comparison is byte for byte, which pins the field names, their order and whole
  // milliseconds. Renaming a field would make tracks already on disk unreadable.
  EXPECT_EQ(testing::ModelPackageFixture::read(path),
            R"({"schema":1,"language":"en","cues":[{"s":1000,"e":2500,"t":"hello"},{"s":3000,"e":4000,"t":"world"}]})");
  const auto track = f.cache.readAsrTrack(kHash, QStringLiteral("asr1:small@1+base@"));
  ASSERT_TRUE(track);
  EXPECT_EQ(track->cues, cues);
  // A version bump from small@1 to small@2 is enough to miss, although the file for the same hash
  // is still there.
  EXPECT_FALSE(f.cache.readAsrTrack(kHash, QStringLiteral("asr1:small@2+base@")));

  struct Case {
    const char *name;
    const char *json;
    bool valid;
  };
  // None of these carries the schema field, and the first is still accepted, so reading does not
  // depend on it. A single bad cue rejects the whole track: in the second case the good cue 1 to 2
  // is not returned alone.
  const std::vector<Case> cases = {
      {"fractions dropped", R"({"language":"ja","cues":[{"s":1.9,"e":2.2,"t":"a"}]})", true},
      {"one empty text", R"({"language":"en","cues":[{"s":1,"e":2,"t":"a"},{"s":3,"e":4,"t":""}]})", false},
      {"a time as text", R"({"language":"en","cues":[{"s":"1","e":2,"t":"a"}]})", false},
      {"no cues", R"({"language":"en","cues":[]})", false},
      {"not an object", R"([1,2])", false},
      {"not JSON", R"({"language":)", false},
  };
  for (const Case &c : cases) {
    testing::ModelPackageFixture::write(path, c.json);
    EXPECT_EQ(f.cache.readAsrTrack(kHash, QStringLiteral("asr1:small@1+base@")).has_value(), c.valid) << c.name;
  }
  // Clearing removes the file's tracks of every model, and nobody else's.
  f.cache.writeAsrTrack(cues, kHash, QStringLiteral("en"), QStringLiteral("asr1:small@2+base@"));
  // Same model key but another hash, so the listing below shows that clearing goes by hash. Its
  // name also shows the key made fit for a file name: asr1:small@2+base@ becomes
  // asr1-small-2-base.
  f.cache.writeAsrTrack(cues, QStringLiteral("other"), QStringLiteral("en"), QStringLiteral("asr1:small@2+base@"));
  f.cache.clearAsrTracks(kHash);
  EXPECT_EQ(QDir(f.cache.cacheDir()).entryList(QDir::Files),
            QStringList{QStringLiteral("asr_other_asr1-small-2-base.json")});
}

TEST(SubtitleAsrProducts, WindowTranslationsMatchTheirWindowOrCountAsMissing) {
  ProductsFixture f;
  const QString key = QStringLiteral("asr1:small@1|en-1|en");
  const QList<SubtitleCue> source = {productCue(1000, 2000, QStringLiteral("hello")),
                                     productCue(3000, 4000, QStringLiteral("world"))};
  // The second cue stays untranslated on purpose. The read answers one string per source cue in
  // the same order, with an empty string where no translation was stored, so callers can match by
  // index.
  QList<SubtitleCue> translated = source;
  translated[0].translation = QStringLiteral("你好");
  f.windows.write(translated, kHash, 4, QStringLiteral("en"), key);
  EXPECT_EQ(f.windows.read(source, kHash, 4, QStringLiteral("en"), key),
            QStringList({QStringLiteral("你好"), QString()}));

  // Text and start stay equal and the end moves from 4000 to 4500 ms, so timing alone must be
  // enough to reject the stored window.
  QList<SubtitleCue> moved = source;
  moved[1].end = 4500ms;
  struct Case {
    const char *name;
    QList<SubtitleCue> cues;
    QString language;
    int index;
  };
  // Each case differs from the stored window in one respect and keeps the same key, so the miss
  // can be put down to that difference.
  for (const Case &c : {Case{"another language", source, QStringLiteral("ja"), 4},
                        Case{"one cue fewer", source.mid(0, 1), QStringLiteral("en"), 4},
                        Case{"a changed end", moved, QStringLiteral("en"), 4},
                        Case{"another window", source, QStringLiteral("en"), 5}}) {
    EXPECT_FALSE(f.windows.read(c.cues, kHash, c.index, c.language, key)) << c.name;
  }
  // The count is the most windows under one key; clearing removes the file's folder.
  f.windows.write(translated, kHash, 5, QStringLiteral("en"), key);
  // Windows 4 and 5 lie under the first key and window 0 under the second. The expected count is
  // therefore max(2, 1) = 2 and not the sum 3; a stray JSON file in the first key's folder must
  // not raise it either.
  f.windows.write(translated, kHash, 0, QStringLiteral("ja"), QStringLiteral("other|key|ja"));
  testing::ModelPackageFixture::write(
      QFileInfo(f.windows.windowFile(kHash, 0, key)).absolutePath() + QStringLiteral("/notes.json"), "{}");
  EXPECT_EQ(f.windows.countTranslatedWindows(kHash), 2);
  f.windows.clear(kHash);
  EXPECT_EQ(f.windows.countTranslatedWindows(kHash), 0);
  EXPECT_FALSE(QFileInfo::exists(f.windows.fileFolder(kHash)));
}

TEST(SubtitleAsrProducts, PinsHoldOnlyUnderTheirRecognitionModel) {
  ProductsFixture f;
  f.pins.write(QStringLiteral("asr1:a"), kHash, QStringLiteral("ja"), QStringLiteral("ja-1+en-2"));
  EXPECT_EQ(f.pins.read(QStringLiteral("asr1:a"), kHash), QStringLiteral("ja"));
  // A pinned language was decided from one recognition model's output, so another model must
  // decide again.
  EXPECT_FALSE(f.pins.read(QStringLiteral("asr1:b"), kHash));
  EXPECT_FALSE(f.pins.read(QStringLiteral("asr1:a"), QString()));
  // The recognition version matches here; the empty modelKey alone makes the pin invalid.
  testing::ModelPackageFixture::write(f.pins.pinFile(kHash),
                                      R"({"language":"ja","modelKey":"","asrVersion":"asr1:a"})");
  EXPECT_FALSE(f.pins.read(QStringLiteral("asr1:a"), kHash));
  f.pins.clear(kHash);
  EXPECT_FALSE(QFileInfo::exists(f.pins.pinFile(kHash)));

  struct SlugCase {
    const char *in;
    const char *out;
  };
  // Letters, digits, dot, underscore and dash stay, and any other character here turns into one
  // underscore, so the two characters of the last case give two. Empty input gets a fixed name so
  // that the file name is not blank.
  for (const SlugCase &c :
       {SlugCase{"", "unknown"}, SlugCase{"a/b c", "a_b_c"}, SlugCase{"A.b_-9", "A.b_-9"}, SlugCase{"中/", "__"}}) {
    EXPECT_EQ(pinFileSlug(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

TEST(SubtitleAsrProducts, GenerationMarkersAndLivePreview) {
  ProductsFixture f;
  struct Case {
    const char *name;
    std::optional<QByteArray> content;
    bool stale;
  };
  // Anything but a readable object with the current generation counts as stale, so a damaged
  // marker leads to an offer to regenerate and not to an error.
  for (const Case &c :
       {Case{"missing", std::nullopt, true}, Case{"current", QByteArray(R"({"generation":"gen2"})"), false},
        Case{"older", QByteArray(R"({"generation":"gen1"})"), true}, Case{"not JSON", QByteArray("gen2"), true},
        Case{"a list", QByteArray("[]"), true}}) {
    // Removed before each case so that a case without content really finds no file.
    QFile::remove(f.products.generationMarkerFile(kHash));
    if (c.content) {
      testing::ModelPackageFixture::write(f.products.generationMarkerFile(kHash), *c.content);
    }
    EXPECT_EQ(f.products.isGenerationStale(kHash), c.stale) << c.name;
  }
  // The loop leaves a list in the marker file, which is stale; clearing first means the result
  // below rests on the new write alone.
  f.products.clearGenerationMarker(kHash);
  f.products.writeGenerationMarker(kHash);
  EXPECT_FALSE(f.products.isGenerationStale(kHash));

  const auto live = f.products.writeLiveTrack(QStringLiteral("/v/My Movie.mkv"), kHash,
                                              {productCue(0, 1000, QStringLiteral("hi"), QStringLiteral("嗨"))});
  ASSERT_TRUE(live);
  // The video's name is lower-cased with its space turned into a dash, and the hash prefix keeps
  // videos of the same name in different folders apart.
  EXPECT_EQ(QFileInfo(*live).fileName(), QStringLiteral("my-movie.mkv-ab12cd34ef56.srt"));
  EXPECT_EQ(testing::ModelPackageFixture::read(*live),
            QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n嗨\nhi\n\n").toUtf8());
  EXPECT_FALSE(f.products.writeLiveTrack(QStringLiteral("/v/a.mkv"), QString(), {}));
}

TEST(SubtitleAsrProducts, ExportsNeverReplaceTheUsersFile) {
  ProductsFixture f;
  // Neither this folder nor the video exists yet; the export works from the path alone.
  const QString videoDir = f.dir.filePath(QStringLiteral("videos"));
  const QString video = videoDir + QStringLiteral("/movie.mkv");
  const QList<SubtitleCue> cues = {productCue(0, 1000, QStringLiteral("hi"), QStringLiteral("嗨"))};
  EXPECT_FALSE(f.products.findExportedTrack(video));
  // Beside the video first; the app's own file there is replaced by the next export.
  const QString beside = f.products.exportTrack(video, cues);
  EXPECT_EQ(beside, videoDir + QStringLiteral("/movie.zh.srt"));
  // The second export returning the same path shows that the app recognises its own unchanged
  // file; otherwise it would move to the fallback folder.
  EXPECT_EQ(f.products.exportTrack(video, cues), beside);
  EXPECT_EQ(f.products.findExportedTrack(video), beside);
  // Once the user changes it, it is theirs: the next export goes to the subtitles folder.
  testing::ModelPackageFixture::write(beside, "edited by the user");
  // Nothing is found at this point because the edited file is no longer the app's and the fallback
  // has not been written yet.
  EXPECT_FALSE(f.products.findExportedTrack(video));
  const QString fallback = f.products.exportTrack(video, cues);
  EXPECT_EQ(fallback, f.dir.filePath(QStringLiteral("subtitles/movie.zh.srt")));
  EXPECT_EQ(testing::ModelPackageFixture::read(beside), "edited by the user");
  EXPECT_EQ(f.products.findExportedTrack(video), fallback);

  // Neither place writable: the job error.
  SubtitleMtCache cache{QDir(f.root)};
  // Folders cannot be created under /proc, even by a privileged user. The video path below lies
  // there too, so both places fail.
  SubtitleAsrProducts nowhere{f.root, QDir(QStringLiteral("/proc/no-such-folder")), cache,
                              AppLogger(QStringLiteral("test"))};
  try {
    nowhere.exportTrack(QStringLiteral("/proc/no-such-folder/v.mkv"), cues);
    // Reached only if no exception came; it records the failure without throwing, so the handler
    // below is not entered.
    ADD_FAILURE() << "export did not fail";
  } catch (const std::exception &error) {
    EXPECT_NE(QString::fromUtf8(error.what()).indexOf(QStringLiteral("MT_EXPORT_FAILED")), -1) << error.what();
  }
}

TEST(SubtitleAsrChunks, WindowsComeBackOnlyUnderTheirModelKey) {
  QTemporaryDir dir;
  SubtitleAsrChunks chunks(dir.path());
  // Window 1 of a 120 s split, covering 120000 to 240000 ms. Segment times count from the start of
  // the video, not of the window, and the last member holds milliseconds of speech per language.
  AsrWindowResult window{120000,
                         240000,
                         {AsrSegment{121s, 123s, QStringLiteral("hi"), QStringLiteral("en")}},
                         {{QStringLiteral("en"), 2000}, {QStringLiteral("ja"), 10}}};
  chunks.write(QStringLiteral("ab:c/d"), 1, window, QStringLiteral("asr1:x"));
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("asr-chunks")}, QDir::Dirs).size(), 1);
  // Unlike the pin slug, this folder name drops unsuitable characters instead of replacing them:
  // ab:c/d becomes abcd, and a name with nothing left becomes unknown.
  EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("asr-chunks/abcd/1.json"))));
  EXPECT_EQ(chunks.chunkFile(QStringLiteral(":/!"), 0), dir.filePath(QStringLiteral("asr-chunks/unknown/0.json")));
  const auto back = chunks.read(QStringLiteral("ab:c/d"), 1, QStringLiteral("asr1:x"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fromMs, 120000);
  EXPECT_EQ(back->segments.size(), 1);
  EXPECT_EQ(back->segments[0].text, QStringLiteral("hi"));
  EXPECT_EQ(back->languageMs, window.languageMs);
  EXPECT_FALSE(chunks.read(QStringLiteral("ab:c/d"), 1, QStringLiteral("asr1:y")));

  struct Case {
    const char *name;
    const char *json;
    bool found;
    bool fileKept;
  };
  // Numbers may be padded text or fractions, and a segment that is not an object does not spoil
  // the window. Missing bounds make it a miss but leave the file, while text that cannot be parsed
  // is deleted.
  for (const Case &c :
       {Case{"lenient numbers",
             R"({"versionKey":"k","snapshot":{"fromMs":" 5 ","toMs":9.7,"segments":[{"startMs":1,"endMs":2},7]}})",
             true, true},
        Case{"no toMs", R"({"versionKey":"k","snapshot":{"fromMs":0}})", false, true},
        Case{"not JSON", R"({"versionKey")", false, false}}) {
    const QString path = chunks.chunkFile(QStringLiteral("f"), 0);
    testing::ModelPackageFixture::write(path, c.json);
    // The read has to come before the file check, because it is the read that deletes an
    // unparsable file.
    EXPECT_EQ(chunks.read(QStringLiteral("f"), 0, QStringLiteral("k")).has_value(), c.found) << c.name;
    EXPECT_EQ(QFileInfo::exists(path), c.fileKept) << c.name;
  }
}

}  // namespace
}  // namespace ovra
