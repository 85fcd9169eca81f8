/*
 * Checks how the cues of a subtitle track are obtained, either by parsing a file on disk or, for
 * an embedded track, through a JSON cache backed by an extractor. A fixture places the cache in a
 * temporary directory and passes it with a scripted extractor to loadSourceCues, so a test steers
 * the outcome through the extractor's cues and reads back cues or an error code. Further tests
 * feed hand-written JSON straight to the cache reader and check which spellings an error code may
 * have.
 */
#include "app/subtitles_ai/domain/source_cues.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"

#include "app/subtitles/domain/subtitle_test_support.h"
#include "support/fake_service/await_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using ovra::testing::awaitTask;

class ScriptedExtractor final : public EmbeddedSubtitleExtractor {
 public:
  // An empty list is a successful extraction without cues, which is not the same as an unset
  // value.
  std::optional<QList<SubtitleCue>> cues;  // none: fail
  // Counts failed extractions too, since it grows before the outcome is chosen.
  int calls = 0;
  QCoro::Task<Result<QList<SubtitleCue>>> extract(int, QString) override {
    ++calls;
    if (!cues) {
      co_return Failure(AppError::create(AppErrorCode::subtitleProbeFailed, QStringLiteral("broken")));
    }
    co_return Success(*cues);
  }
};

struct SourceFixture {
  // Declared first because the cache path is built from it; it is also destroyed last, so the
  // directory outlives the cache.
  QTemporaryDir dir;
  SubtitleMtCache cache{QDir(dir.filePath(QStringLiteral("subtitle_mt")))};
  ScriptedExtractor extractor;
  AppLogger logger{QStringLiteral("subtitle.mt.controller")};

  // The local QFile closes on return, which flushes the bytes before a caller loads the path.
  QString write(const QString &name, const QByteArray &bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  static SubtitleTrack fileTrack(const QString &path) {
    SubtitleTrack track;
    track.id = QStringLiteral("local:") + path;
    track.path = path;
    return track;
  }
  static SubtitleTrack embeddedTrack(std::optional<int> index) {
    SubtitleTrack track;
    track.id = QStringLiteral("embedded");
    track.source = SubtitleSourceType::embedded;
    track.embeddedIndex = index;
    return track;
  }
  // The hash is the same for every load, so the cache entries of embedded tracks differ only by
  // index.
  QList<SubtitleCue> load(const SubtitleTrack &track) {
    return awaitTask(
        loadSourceCues(QStringLiteral("Hash:ABC"), track, QStringLiteral("/v/movie.mkv"), cache, extractor, logger));
  }
  // Catches SubtitleJobError alone, so other exceptions reach the test. A load that succeeds gives
  // a null string, which matches no expected code.
  QString loadError(const SubtitleTrack &track) {
    try {
      load(track);
    } catch (const SubtitleJobError &error) {
      return error.code();
    }
    return {};
  }
};

TEST(SourceCues, FileTracksFollowTheExtensionElseTheContent) {
  SourceFixture f;
  // WebVTT text under an .srt name is parsed as SRT: the cue without hours is not SRT and is lost.
  const QString vttAsSrt =
      f.write(QStringLiteral("movie.en.srt"),
              "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nwith hours\n\n00:03.000 --> 00:04.000\nno hours\n");
  const QList<SubtitleCue> cues = f.load(SourceFixture::fileTrack(vttAsSrt));
  // Stops the test on a wrong count, because front() on an empty list is undefined.
  ASSERT_EQ(cues.size(), 1);
  EXPECT_EQ(cues.front().text, QStringLiteral("with hours"));
  // An unknown extension falls back to the content.
  const QString txt = f.write(QStringLiteral("movie.txt"), "1\n00:00:01,000 --> 00:00:02,000\nby content\n");
  EXPECT_EQ(f.load(SourceFixture::fileTrack(txt)).front().text, QStringLiteral("by content"));
  EXPECT_EQ(f.loadError(SourceFixture::fileTrack(f.write(QStringLiteral("notes.txt"), "just text"))),
            QStringLiteral("MT_FORMAT_UNSUPPORTED"));
  // Without an index there is no stream to ask for, and the code differs from the one for an
  // extractor that fails.
  EXPECT_EQ(f.loadError(SourceFixture::embeddedTrack(std::nullopt)), QStringLiteral("MT_SOURCE_UNREADABLE"));
  // A file that cannot be read passes its own error through.
  EXPECT_THROW(f.load(SourceFixture::fileTrack(f.dir.filePath(QStringLiteral("gone.srt")))), StorageError);
}

TEST(SourceCues, EmbeddedTracksUseTheCacheAndTheExtractor) {
  SourceFixture f;
  const QString cacheFile = f.cache.sourceCuesFile(QStringLiteral("Hash:ABC"), 0);
  // The hash is made fit for a file name: "Hash:ABC" becomes "hash-abc", followed by the track
  // index 0.
  EXPECT_TRUE(cacheFile.endsWith(QStringLiteral("subtitle_mt/cache/cues_hash-abc_0.json")));

  // This platform's extractor: no cues, and no cache file written.
  f.extractor.cues = QList<SubtitleCue>();
  // Since the empty result is not stored, the next load of index 0 asks the extractor again and
  // can pick up new cues.
  EXPECT_TRUE(f.load(SourceFixture::embeddedTrack(0)).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(cacheFile));

  // Extracted cues are cached (times in whole milliseconds) and the next load reads them.
  f.extractor.cues = QList<SubtitleCue>{{1500999us, 2s, QStringLiteral("hi"), std::nullopt}};
  EXPECT_EQ(f.load(SourceFixture::embeddedTrack(0)).size(), 1);
  ASSERT_TRUE(QFileInfo::exists(cacheFile));
  EXPECT_FALSE(QFileInfo::exists(cacheFile + QStringLiteral(".tmp")));
  // Reset after the extractions above, so a zero below proves that the cache alone answered.
  f.extractor.calls = 0;
  const QList<SubtitleCue> cached = f.load(SourceFixture::embeddedTrack(0));
  EXPECT_EQ(f.extractor.calls, 0);
  ASSERT_EQ(cached.size(), 1);
  // 1500999 microseconds are cut to 1500 ms, not rounded up to 1501.
  EXPECT_EQ(cached.front().start, 1500ms);

  f.extractor.cues = std::nullopt;
  // Index 1 has no cache file, so this load has to reach the failing extractor; index 0 would
  // still be served from the cache.
  EXPECT_EQ(f.loadError(SourceFixture::embeddedTrack(1)), QStringLiteral("MT_SOURCE_READ_FAILED"));
}

TEST(SourceCues, CacheReadsAreStrict) {
  SourceFixture f;
  struct Case {
    const char *name;
    QByteArray json;
    std::optional<qsizetype> cues;  // none: a miss
  };
  // The largest signed 64-bit number is readable as milliseconds but overflows when multiplied by
  // 1000 for microseconds, whereas 1e300 and 18446744073709551615 do not fit that type at all. An
  // empty array is a miss as well, in line with empty results not being stored.
  const std::vector<Case> cases{
      {"valid, fraction cut", R"([{"s":1000.9,"e":2000,"t":"a"},{"s":3000,"e":4000,"t":"b"}])", 2},
      {"one empty text voids the file", R"([{"s":1,"e":2,"t":"a"},{"s":3,"e":4,"t":""}])", std::nullopt},
      {"missing text", R"([{"s":1,"e":2}])", std::nullopt},
      {"not an array", R"({"s":1})", std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"text start", R"([{"s":"1","e":2,"t":"a"}])", std::nullopt},
      {"too large for microseconds", R"([{"s":9223372036854775807,"e":2,"t":"a"}])", std::nullopt},
      {"huge real", R"([{"s":1e300,"e":2,"t":"a"}])", std::nullopt},
      {"unsigned beyond int64", R"([{"s":18446744073709551615,"e":2,"t":"a"}])", std::nullopt},
      {"broken json", R"([{"s":1,)", std::nullopt},
  };
  for (const Case &c : cases) {
    QDir().mkpath(f.cache.cacheDir());
    QFile file(f.cache.sourceCuesFile(QStringLiteral("k"), 3));
    // All cases share one path, so truncating keeps the tail of a longer earlier case from
    // spoiling a shorter one.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.json);
    // Closed before the read, because buffered bytes may not have reached the file yet.
    file.close();
    const auto read = awaitTask(f.cache.readSourceCues(QStringLiteral("k"), 3));
    EXPECT_EQ(read ? std::optional<qsizetype>(read->size()) : std::nullopt, c.cues) << c.name;
  }
}

TEST(SubtitleJobErrors, CodesAreMtOrAsrWords) {
  for (const char *code : {"MT_FORMAT_UNSUPPORTED", "ASR_FAILED", "MT_DISABLED"}) {
    EXPECT_TRUE(SubtitleJobError::isValidCode(QString::fromLatin1(code))) << code;
  }
  // After the MT_ or ASR_ prefix come upper-case words joined by single underscores; a missing
  // word, a trailing or double underscore, lower case, another prefix and a digit are each
  // refused.
  for (const char *code : {"MT_", "mt_failed", "ASR_FAILED_", "MT__X", "X_FAILED", "MT_FAIL1"}) {
    EXPECT_FALSE(SubtitleJobError::isValidCode(QString::fromLatin1(code))) << code;
  }
  // The message comes first and the code second, while the printed form has them the other way
  // round.
  const SubtitleJobError error(QStringLiteral("暂不支持这种字幕格式"), QStringLiteral("MT_FORMAT_UNSUPPORTED"));
  EXPECT_EQ(error.toString(), QStringLiteral("SubtitleJobError(MT_FORMAT_UNSUPPORTED): 暂不支持这种字幕格式"));
}

}  // namespace
}  // namespace ovra
