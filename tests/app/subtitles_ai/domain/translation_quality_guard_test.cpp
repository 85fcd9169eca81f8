/*
 * Checks how a machine translation is judged, shortened and, if rejected, asked for again. The
 * guard's check names the first problem of a line, applyToCue turns that verdict into a kept,
 * shortened or dropped cue, and applyToCues adds the results up. translateWithRetry sits on top:
 * it runs a translation pass and sends the rejected lines through it once more. The pass is a
 * coroutine supplied by the test, so no engine or network is involved.
 */
#include "app/subtitles_ai/domain/translation_quality_guard.h"

#include "support/fake_service/await_task.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::awaitTask;
using Issue = TranslationQualityIssue;

SubtitleCue cue(const QString &source, std::optional<QString> translation) {
  return SubtitleCue{std::chrono::seconds(1), std::chrono::seconds(2), source, std::move(translation)};
}

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

TEST(TranslationQualityGuard, ReportsTheFirstIssue) {
  struct Case {
    const char *source;
    std::optional<const char *> translation;
    std::optional<Issue> expected;
  };
  // Order matters where a line has several faults, as only the first is reported. Paired brackets
  // pass while a lone one does not, and "Hello!" equals "hello" because case and punctuation are
  // ignored. Repetition is an issue only if the source does not repeat itself: "la la la la"
  // excuses 啦啦啦啦, "Thank you" does not excuse 谢谢谢谢谢谢.
  const std::vector<Case> cases = {
      {"Hi", std::nullopt, Issue::empty},
      {"Hi", "   ", Issue::empty},
      {"Hi", "……！", Issue::symbolsOnly},
      {"Hi", "（笑）你好", std::nullopt},
      {"Hi", "你好）", Issue::strayMarkers},
      {"Hello!", "hello", Issue::sameAsSource},
      {"", "!!a", Issue::notChinese},  // an empty source is never the same as the translation
      {"Hi", "こんにちは", Issue::notChinese},
      {"la la la la", "啦啦啦啦", std::nullopt},
      {"Thank you", "谢谢谢谢谢谢", Issue::repeated},
      {"I really really like it", "我真的真的很喜欢它", std::nullopt},
  };
  for (const Case &c : cases) {
    const auto translation = c.translation ? std::optional<QString>(s(*c.translation)) : std::nullopt;
    EXPECT_EQ(TranslationQualityGuard::check(s(c.source), translation, {}), c.expected)
        << c.source << " / " << c.translation.value_or("-");
  }
}

// Distinct ideographs, so no repeat check fires.
QString distinct(int count, int from = 0) {
  QString out;
  for (int i = 0; i < count; ++i) {
    // Takes consecutive code units from 0x4E00 + from. Two runs joined in one text need ranges
    // that do not overlap, such as 0 to 11 and 100 to 116 below.
    out.append(QChar(0x4E00 + from + i));
  }
  return out;
}

TEST(TranslationQualityGuard, LimitsLengthByTheSource) {
  // A single word counts as repetitive (all of it is the one word), so the ordinary sources have several.
  const QString five = QStringLiteral("a b c");
  struct Case {
    QString source;
    QString translation;
    std::optional<QString> expected;
    bool dropped, truncated;
  };
  // For "a b c" 20 characters pass whole and 30 are cut to 20 plus an ellipsis. If a comma falls
  // inside the kept part, the cut moves back to it: 12 characters, the comma, then the ellipsis.
  // For a longer or an empty source 61 characters are cut to 60. A line rejected after the cut
  // loses its translation and counts as dropped, not truncated; an empty one is dropped too but
  // stays an empty string.
  const std::vector<Case> cases = {
      {five, distinct(20), distinct(20), false, false},
      {five, distinct(30), distinct(20) + s("…"), false, true},
      {five, distinct(12) + s("，") + distinct(17, 100), distinct(12) + s("，…"), false, true},
      {s("abcd efgh ijkl mnopq"), distinct(61), distinct(60) + s("…"), false, true},
      {QString(), distinct(61), distinct(60) + s("…"), false, true},
      // a repetitive source allows a repetitive translation, under the strict limit min(8 × 2, 12)
      {s("la la la"), QString(16, QChar(0x5566)), QString(12, QChar(0x5566)) + s("…"), false, true},
      {five, s("abcdefghijklmnopqrstuv你好"), std::nullopt, true, false},  // the cut keeps no Chinese
      {five, QString(), QString(), true, false},
  };
  for (const Case &c : cases) {
    const GuardedCue g = TranslationQualityGuard::applyToCue(cue(c.source, c.translation), {});
    EXPECT_EQ(g.cue.translation, c.expected) << c.translation.toStdString();
    EXPECT_EQ(g.dropped, c.dropped) << c.translation.toStdString();
    EXPECT_EQ(g.truncated, c.truncated) << c.translation.toStdString();
    EXPECT_EQ(g.cue.text, c.source);
  }
  // The first four characters end in 世, so the cut goes back to just after the comma. In the next
  // check the three kept characters end in a space, which is removed before the ellipsis.
  EXPECT_EQ(truncateTranslation(s("你好，世界和平"), 4), s("你好，…"));
  EXPECT_EQ(truncateTranslation(s("ab cd"), 3), s("ab…"));
}

TEST(TranslationQualityGuard, CountsAListAndMeasuresCodePoints) {
  const auto empty = TranslationQualityGuard::applyToCues({}, {});
  EXPECT_EQ(empty.total, 0);
  // An empty list has a coverage of 0, not the result of dividing 0 by 0.
  EXPECT_DOUBLE_EQ(empty.coverage(), 0.0);
  const auto stats = TranslationQualityGuard::applyToCues(
      {cue(s("Hi"), s("你好")), cue(s("Yes"), s("Yes")), cue(s("a b c"), distinct(30))}, {});
  EXPECT_EQ(stats.total, 3);
  // A shortened line still counts as translated, so the counts overlap: 你好 and the cut line make
  // two, and "Yes", which repeats its source, is the dropped one.
  EXPECT_EQ(stats.translated, 2);
  EXPECT_EQ(stats.dropped, 1);
  EXPECT_EQ(stats.truncated, 1);
  EXPECT_TRUE(hasChineseTranslation(stats.cues));
  EXPECT_FALSE(hasChineseTranslation({cue(s("a"), s("こんにちは"))}));
  // Trimmed and with each run of white space counted as one, this is "😀 a b": five code points,
  // the emoji being one although it takes two UTF-16 units.
  EXPECT_EQ(visibleLength(s("  😀 a \n b ")), 5);
  EXPECT_EQ(cueSourceText(cue(s(" one \n\n two "), std::nullopt)), s("one two"));
}

// The first pass answers 好 for a and returns b unchanged, which the guard rejects as the same as
// its source. Only b goes into the second pass, and its new answer must land at its old index.
TEST(TranslateWithRetry, RetranslatesOnlyRejectedLines) {
  QList<QList<SubtitleCue>> asked;
  CueTranslatePass pass = [&asked](QList<SubtitleCue> cues, TranslateProgressFn) -> QCoro::Task<QList<SubtitleCue>> {
    asked.append(cues);
    for (SubtitleCue &c : cues) {
      // The list was appended above, so a size of 1 means the first pass.
      c.translation = asked.size() == 1 && c.text == QStringLiteral("b") ? QStringLiteral("b") : QStringLiteral("好");
    }
    co_return cues;
  };
  const QList<SubtitleCue> in = {cue(s("a"), std::nullopt), cue(s("b"), std::nullopt)};
  const auto out = awaitTask(translateWithRetry(pass, in, {}, nullptr, {}));
  ASSERT_EQ(asked.size(), 2);
  ASSERT_EQ(asked[1].size(), 1);
  EXPECT_EQ(asked[1][0].text, s("b"));
  EXPECT_EQ(out[1].translation, s("好"));

  // A short answer is returned as it is, without a retry.
  int calls = 0;
  CueTranslatePass shortPass = [&calls](QList<SubtitleCue> cues,
                                        TranslateProgressFn) -> QCoro::Task<QList<SubtitleCue>> {
    ++calls;
    // With one cue missing, answers can no longer be matched to lines by index.
    cues.removeLast();
    co_return cues;
  };
  EXPECT_EQ(awaitTask(translateWithRetry(shortPass, in, {}, nullptr, {})).size(), 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace ovra
