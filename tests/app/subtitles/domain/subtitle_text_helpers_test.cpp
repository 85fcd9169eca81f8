/*
 * Follows recognised speech on its way to an SRT file: language codes are normalised and voted on,
 * lines are cleaned and split, segments become timed cues, and cues become SRT text with a
 * matching file name. The steps are tested one by one with exact texts and times, so an
 * expectation often depends on several limits at once, such as the shortest display time and the
 * start of the next cue. One further test runs very long lines through the cleaning, where
 * finishing is the point.
 */
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles/domain/subtitle_cue_builder.h"

#include "app/subtitles/domain/subtitle_test_support.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The end may lie before the start; the cue building test uses this to imitate bad recogniser
// times.
AsrSegment seg(qint64 startMs, qint64 endMs, QString text, QString lang = QStringLiteral("en")) {
  return AsrSegment{milliseconds(startMs), milliseconds(endMs), std::move(text), std::move(lang)};
}

TEST(SubtitleTextHelpers, AsrLanguages) {
  // Region and script parts are cut off and three-letter codes are mapped, so cmn becomes zh. A
  // code such as yue gives no language instead of falling back to zh.
  const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
      {QStringLiteral("EN-us"), QStringLiteral("en")},
      {QStringLiteral("zh_Hans"), QStringLiteral("zh")},
      {QStringLiteral("cmn"), QStringLiteral("zh")},
      {QStringLiteral(" JPN "), QStringLiteral("ja")},
      {QStringLiteral("yue"), std::nullopt},
      {QStringLiteral("  "), std::nullopt},
      {std::nullopt, std::nullopt}};
  for (const auto &[in, out] : cases) {
    EXPECT_EQ(normalizeAsrLanguage(in), out) << in.value_or(QStringLiteral("<none>")).toStdString();
  }
  // Fewer than five letters after cleaning: no vote.
  EXPECT_EQ(chunkLanguage({seg(0, 1000, QStringLiteral("Oh no")), seg(0, 1000, QStringLiteral("[Music] hi"))}),
            std::nullopt);
  // Two votes each: the one with more speech; with equal speech, the first seen. Unknown codes count as written.
  EXPECT_EQ(chunkLanguage({seg(0, 1000, QStringLiteral("hello there")),
                           seg(0, 1000, QStringLiteral("bonjour ami"), QStringLiteral("pt-BR")),
                           seg(0, 1000, QStringLiteral("hello again")),
                           seg(0, 3000, QStringLiteral("bonjour encore"), QStringLiteral("pt-BR"))}),
            QStringLiteral("pt-br"));
  // One vote each and 1000 ms each, so the first language seen wins.
  EXPECT_EQ(chunkLanguage({seg(0, 1000, QStringLiteral("hello there")),
                           seg(0, 1000, QStringLiteral("今日は雨が降ります"), QStringLiteral("ja"))}),
            QStringLiteral("en"));
  // "several words" has twelve letters, above the five needed, so a window built here does cast a
  // vote.
  const auto window = [](const QString &lang) {
    return QList<AsrSegment>{seg(0, 1000, QStringLiteral("several words"), lang)};
  };
  // Two windows each for en and ja, with equal speech: the tie goes to en, which comes first.
  EXPECT_EQ(majorityLanguage({window(QStringLiteral("en")), window(QStringLiteral("ja")), window(QStringLiteral("ja")),
                              window(QStringLiteral("en"))},
                             {}),
            QStringLiteral("en"));
  // With nothing to count the result is an empty string, unlike chunkLanguage, which returns no
  // value.
  EXPECT_EQ(majorityLanguage({}, {}), QString());
  // Without windows the second list decides. The largest number wins, so ko with 0 loses although
  // it is listed first, and ja beats en at 500 by coming earlier.
  EXPECT_EQ(majorityLanguage({}, {{QStringLiteral("ko"), 0}, {QStringLiteral("ja"), 500}, {QStringLiteral("en"), 500}}),
            QStringLiteral("ja"));
}

TEST(SubtitleTextHelpers, LineCleaning) {
  // An empty result means the line is dropped. That happens to lone letters and digits, to lines
  // of filler words and to lines with nothing left once sounds are removed. A single Chinese
  // character stays, since it can be a whole word, and so does "OK".
  const std::vector<std::pair<QString, QString>> cases{
      {QStringLiteral("♪ ♪"), {}},
      {QStringLiteral("[Music]"), {}},
      {QStringLiteral("Wow, well."), {}},
      {QStringLiteral("a"), {}},
      {QStringLiteral("5"), {}},
      {QStringLiteral("...!?"), {}},
      {QStringLiteral("#$%"), {}},
      {QStringLiteral("(laughs) Hello there"), QStringLiteral("Hello there")},
      {QStringLiteral("Hello (unfinished"), QStringLiteral("Hello")},
      {QStringLiteral("*sighs* okay"), QStringLiteral("okay")},
      {QStringLiteral("okay *sighs"), QStringLiteral("okay")},
      {QStringLiteral("OK"), QStringLiteral("OK")},
      {QStringLiteral("你"), QStringLiteral("你")},
      {QStringLiteral("  Stray ] bracket\t\u3000here "), QStringLiteral("Stray bracket here")},
      {QStringLiteral("（笑）好的"), QStringLiteral("好的")},
  };
  for (const auto &[in, out] : cases) {
    EXPECT_EQ(cleanSubtitleLine(in), out) << in.toStdString();
  }
  // Latin words are lower-cased and kept whole, while a Chinese character is a word by itself.
  EXPECT_EQ(tokenizeSubtitleWords(u"Hello, 世界 2024!"),
            (QStringList{QStringLiteral("hello"), QStringLiteral("世"), QStringLiteral("界"), QStringLiteral("2024")}));
  // A character outside the BMP breaks a word and is no word itself.
  EXPECT_EQ(tokenizeSubtitleWords(u"ab\U0001F600cd"), (QStringList{QStringLiteral("ab"), QStringLiteral("cd")}));
}

TEST(SubtitleTextHelpers, LinearOnHostileLines) {
  // Each of these backtracks quadratically in a regular-expression engine.
  for (const QString &line : {QString(1'000'000, u'('), QString(1'000'000, u'*'),
                              QStringLiteral("* ").repeated(500'000), QStringLiteral("[a").repeated(500'000)}) {
    // The result is not looked at. No time limit is set, so a quadratic scan would show up as a
    // test that hardly ends.
    cleanSubtitleLine(line);
  }
  // Long runs of hyphens on both sides of one letter put the trimming at either end to work.
  EXPECT_EQ(cacheKeySlug(QString(1'000'000, u'-') + u'a' + QString(1'000'000, u'-')), QStringLiteral("a"));
}

TEST(SubtitleTextHelpers, CueBuilding) {
  // A segment ending before its start lasts 1 ms, then is shown for min(1000 ms, gap to the next cue).
  QList<SubtitleCue> cues =
      cuesFromAsrSegments({seg(0, -5, QStringLiteral("first line")), seg(1500, 2000, QStringLiteral("second line")),
                           seg(5000, 4000, QStringLiteral("third line"))});
  ASSERT_EQ(cues.size(), 3);
  // The display time counts from the start of the cue: 0 plus 1000, because the next cue starts
  // later, at 1500.
  EXPECT_EQ(cues[0].end, 1000ms);
  // The segment lasts 500 ms, from 1500 to 2000, and is stretched to 1000 ms; the next cue at 5000
  // leaves room for that.
  EXPECT_EQ(cues[1].end, 2500ms);
  // With no next cue to limit it, the last one gets the full 1000 ms.
  EXPECT_EQ(cues[2].end, 6000ms);

  // 400 ms apart, union 6 s: one cue; Latin joined with a space, CJK without.
  cues = cuesFromAsrSegments({seg(0, 3000, QStringLiteral("hello")), seg(400, 6000, QStringLiteral("world"))});
  ASSERT_EQ(cues.size(), 1);
  EXPECT_EQ(cues[0].text, QStringLiteral("hello world"));
  EXPECT_EQ(cues[0].end, 6000ms);
  cues = cuesFromAsrSegments({seg(0, 3000, QStringLiteral("你好")), seg(400, 6000, QStringLiteral("世界"))});
  EXPECT_EQ(cues[0].text, QStringLiteral("你好世界"));
  // 1000 ms apart never merge; a merged cue never runs past the next one's start.
  cues = cuesFromAsrSegments({seg(0, 5000, QStringLiteral("hello")), seg(1000, 2000, QStringLiteral("world"))});
  ASSERT_EQ(cues.size(), 2);
  // The segment itself runs to 5000 and is cut, so the two cues do not overlap.
  EXPECT_EQ(cues[0].end, 1000ms);
  // Repeats fold into the earlier item; a union past 7 s starts a new cue.
  cues = cuesFromAsrSegments({seg(0, 1000, QStringLiteral("again")), seg(100, 3000, QStringLiteral("again")),
                              seg(500, 9000, QStringLiteral("long tail"))});
  // The two "again" segments fold into 0 to 3000. Adding the tail would give 0 to 9000, more than
  // 7 s, so the tail becomes a cue of its own from 500.
  ASSERT_EQ(cues.size(), 2);
  EXPECT_EQ(cues[0].text, QStringLiteral("again"));
  EXPECT_EQ(cues[0].end, 500ms);  // clipped at the next cue's start

  const QString chinese = QString(9, u'一') + u'，' + QString(30, u'二');
  const QStringList pieces = splitCueText(chinese);
  ASSERT_EQ(pieces.size(), 4);
  // The text has 40 characters. The first piece ends after the comma, at 10; the remaining 30
  // offer no break and are cut at 14, 14 and 2.
  EXPECT_EQ((QList<qsizetype>{pieces[0].size(), pieces[1].size(), pieces[2].size(), pieces[3].size()}),
            (QList<qsizetype>{10, 14, 14, 2}));
  EXPECT_TRUE(pieces[0].endsWith(u'，'));
  // Latin text may run to 32 characters, and a word longer than that is cut in the middle: 40
  // gives 32 and 8.
  EXPECT_EQ(splitCueText(QString(40, u'a')), (QStringList{QString(32, u'a'), QString(8, u'a')}));
  // Exactly 14 Chinese characters still fit in one piece.
  EXPECT_EQ(splitCueText(QString(14, u'中')).size(), 1);

  struct Alloc {
    std::vector<qint64> weights;
    qint64 total;
    std::vector<qint64> expected;
  };
  // The last piece takes what is left, so the sum stays exact: 1000, then 2000 / 3 = 666 rounded
  // down, then 1334. With weights 1 and 9 the first share would be 300 and is raised to the
  // minimum of 1000. The minimum gives way when the total is too small, as in 666, 444, 890 or the
  // single 10. Zero weights share evenly, without a division by zero.
  for (const Alloc &a : std::vector<Alloc>{{{5, 5, 5}, 3000, {1000, 666, 1334}},
                                           {{1, 9}, 3000, {1000, 2000}},
                                           {{10, 10, 10}, 2000, {666, 444, 890}},
                                           {{3, 3}, 5000, {2500, 2500}},
                                           {{0, 0}, 3000, {1500, 1500}},
                                           {{7}, 10, {10}}}) {
    EXPECT_EQ(allocatePieceDurations(a.weights, a.total, 1000), a.expected);
  }
  // Pieces lie back to back over the cue.
  const QList<SubtitleCue> laid = cuesForText(1000, 5000, QString(40, u'a'));
  ASSERT_EQ(laid.size(), 2);
  EXPECT_EQ(laid[0].start, 1000ms);
  // The place of the inner boundary is left open here; what counts is that there is neither a gap
  // nor an overlap.
  EXPECT_EQ(laid[0].end, laid[1].start);
  EXPECT_EQ(laid[1].end, 5000ms);
}

TEST(SubtitleTextHelpers, SrtWritingAndNames) {
  // Negative times become zero, hours grow past two digits, and parts of a millisecond are cut
  // off, not rounded: 1999 us is 1 ms.
  const std::vector<std::pair<microseconds, QString>> times{{0us, QStringLiteral("00:00:00,000")},
                                                            {1h + 2min + 3s + 4ms, QStringLiteral("01:02:03,004")},
                                                            {-5s, QStringLiteral("00:00:00,000")},
                                                            {100h, QStringLiteral("100:00:00,000")},
                                                            {1999us, QStringLiteral("00:00:00,001")}};
  for (const auto &[d, text] : times) {
    EXPECT_EQ(formatSrtTime(d), text);
  }
  // Three states of a translation: missing, empty and present. The first two are treated alike
  // below.
  const QList<SubtitleCue> cues{{0s, 1s, QStringLiteral("one"), std::nullopt},
                                {1s, 2s, QStringLiteral("two"), QString()},
                                {2s, 3s, QStringLiteral(" a \n\n b "), QStringLiteral("甲\n 乙 ")}};
  // With false, cues without a translation are left out and the numbering counts what is written,
  // so the third cue gets number 1. Lines within a cue are trimmed and joined.
  EXPECT_EQ(buildSrt(cues, false), QStringLiteral("1\n00:00:02,000 --> 00:00:03,000\n甲 乙\n\n"));
  // With true, an untranslated cue falls back to its original text, and a translated one shows the
  // original below the translation.
  EXPECT_EQ(buildSrt(cues, true), QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\none\n\n"
                                                 "2\n00:00:01,000 --> 00:00:02,000\ntwo\n\n"
                                                 "3\n00:00:02,000 --> 00:00:03,000\n甲 乙\na b\n\n"));
  EXPECT_EQ(buildSrt({cues[0]}, false), QString());

  // Just the last extension is replaced. A leading dot does not start an extension, and neither
  // does a dot in a folder name.
  const std::vector<std::pair<QString, QString>> names{
      {QStringLiteral("movie.part1.mkv"), QStringLiteral("movie.part1.zh.srt")},
      {QStringLiteral(".hidden"), QStringLiteral(".hidden.zh.srt")},
      {QStringLiteral("noext"), QStringLiteral("noext.zh.srt")},
      {QStringLiteral("/v/a.b/c"), QStringLiteral("c.zh.srt")}};
  for (const auto &[in, out] : names) {
    EXPECT_EQ(zhSrtFileName(in), out);
  }
  // Both kinds of separator are recognised whatever the platform, and the one in the path is kept.
  EXPECT_EQ(zhSrtPathBesideVideo(QStringLiteral("D:\\v\\a.mkv")), QStringLiteral("D:\\v\\a.zh.srt"));
  EXPECT_EQ(zhSrtPathBesideVideo(QStringLiteral("/home/u/a.mkv")), QStringLiteral("/home/u/a.zh.srt"));
  EXPECT_EQ(zhSrtPathBesideVideo(QStringLiteral("a.mkv")), QStringLiteral("a.zh.srt"));

  EXPECT_EQ(cacheKeySlug(u"User_ABC 1.0"), QStringLiteral("user-abc-1.0"));
  EXPECT_EQ(cacheKeySlug(u"--x--"), QStringLiteral("x"));
  // The characters turn into a single hyphen, which trimming then removes. The untrimmed form
  // below keeps it.
  EXPECT_EQ(cacheKeySlug(u"中文"), QString());
  EXPECT_EQ(cacheKeySlugUntrimmed(u"中文"), QStringLiteral("-"));
  EXPECT_TRUE(isWindowFileName(QStringLiteral("w3.json")));
  EXPECT_FALSE(isWindowFileName(QStringLiteral("w.json")));
}

}  // namespace
}  // namespace ovra
