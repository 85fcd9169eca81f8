/*
 * Checks the subtitle regular expressions against examples, then uses them as the reference for
 * hand-written scanners and character tests that do the same work. An Id leads to the compiled
 * expression through compiled() and, as an index, to the entry in all() that supplies the name for
 * messages, so the order of that table must follow the enumeration. Replacement results are
 * compared on fixed and random strings, and character tests on single code units. A change to a
 * pattern therefore needs the same change in its scanner, or these comparisons fail.
 */
#include "app/subtitles/domain/subtitle_patterns.h"

#include <QRandomGenerator>

#include "app/subtitles/domain/subtitle_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace ovra {
namespace {

using subtitle_patterns::Id;

// matches says whether the pattern is found anywhere in the subject, unless the pattern anchors
// itself. firstMatch is the whole first match, without regard to capture groups.
struct PatternCase {
  Id id;
  QString subject;
  bool matches;
  QString firstMatch;  // checked when not empty
};

// The examples the formats and helpers are built on, through the compiled (translated) patterns.
TEST(SubtitlePatterns, CompiledPatternsMatchTheirExamples) {
  // Some rows fix easily missed limits. White space includes U+3000 and U+00A0, in timings as well
  // as in runs. The asterisk tail takes the space before it along, and an asterisk inside a word
  // does not start one. A bracket tail needs a bracket that stays open, so "(a) b" does not match.
  // "#$%" does not count as punctuation.
  const std::vector<PatternCase> cases{
      {Id::srtTiming, QStringLiteral("00:00:01,000 --> 00:00:02,500"), true, {}},
      {Id::srtTiming, QStringLiteral("x 1:2:03.5-->00:00:02.5"), false, {}},
      {Id::srtTiming, QStringLiteral("00:01,000 --> 00:02,000"), false, {}},
      {Id::srtTiming, QStringLiteral("00:00:01.000\u3000-->\u00A000:00:02.000"), true, {}},
      {Id::vttTiming, QStringLiteral("00:01.000 --> 00:02.000 align:start"), true,
       QStringLiteral("00:01.000 --> 00:02.000")},
      {Id::assTime, QStringLiteral("0:00:01.5"), true, {}},
      {Id::assTime, QStringLiteral("0:00:01:50"), true, {}},
      {Id::assTime, QStringLiteral("0:00:01.50\n"), false, {}},  // $ is the very end, not before a newline
      {Id::blockSeparator, QStringLiteral("a\n \nb"), false, {}},
      {Id::blockSeparator, QStringLiteral("a\n\n\nb"), true, QStringLiteral("\n\n\n")},
      {Id::braceBlock, QStringLiteral("{\\an8}World"), true, QStringLiteral("{\\an8}")},
      {Id::markupTag, QStringLiteral("<i>Hello</i>"), true, QStringLiteral("<i>")},
      {Id::markupTag, QStringLiteral("a < b > c"), false, {}},
      {Id::assLineBreak, QStringLiteral("a\\Nb"), true, QStringLiteral("\\N")},
      {Id::cjkChar, QStringLiteral("你"), true, {}},
      {Id::cjkChar, QStringLiteral("\U00020000"), false, {}},  // outside the BMP: no range covers it
      {Id::wordChar, QStringLiteral("é"), true, {}},
      {Id::letter, QStringLiteral("5"), false, {}},
      {Id::whiteSpaceRun, QStringLiteral("a\u3000\u00A0b"), true, QStringLiteral("\u3000\u00A0")},
      {Id::soundDescription, QStringLiteral("(laughs) Hello"), true, QStringLiteral("(laughs)")},
      {Id::soundDescription, QStringLiteral("*sighs* ok"), true, QStringLiteral("*sighs*")},
      {Id::soundDescription, QStringLiteral("【音乐】"), true, QStringLiteral("【音乐】")},
      {Id::openBracketTail, QStringLiteral("Hello (unfinished"), true, QStringLiteral("(unfinished")},
      {Id::openBracketTail, QStringLiteral("(a) b"), false, {}},
      {Id::openAsteriskTail, QStringLiteral("ok *sigh"), true, QStringLiteral(" *sigh")},
      {Id::openAsteriskTail, QStringLiteral("a*b"), false, {}},
      {Id::strayBracket, QStringLiteral("a】"), true, {}},
      {Id::punctuationOnly, QStringLiteral("...!?"), true, {}},
      {Id::punctuationOnly, QStringLiteral("#$%"), false, {}},
      {Id::languageSplit, QStringLiteral("zh_Hans"), true, QStringLiteral("_")},
      {Id::slugRun, QStringLiteral("user_abc 1.0"), true, QStringLiteral("_")},
      {Id::slugTrim, QStringLiteral("--x--"), true, QStringLiteral("--")},
      {Id::pathSeparator, QStringLiteral("D:\\v"), true, QStringLiteral("\\")},
      {Id::windowFileName, QStringLiteral("w12.json"), true, {}},
      {Id::windowFileName, QStringLiteral("w12.json\n"), false, {}},
      {Id::fileNameLanguagePart, QStringLiteral("chs&eng"), true, QStringLiteral("&")},
  };
  for (const PatternCase &c : cases) {
    // The Id serves as an index here, which holds as long as the table lists its entries in
    // enumeration order.
    const auto &entry = subtitle_patterns::all()[size_t(c.id)];
    const QRegularExpression &re = subtitle_patterns::compiled(c.id);
    // An invalid expression ends the whole test, as matching with it would say nothing about the
    // rows.
    ASSERT_TRUE(re.isValid()) << entry.name << ": " << re.errorString().toStdString();
    const QRegularExpressionMatch m = re.match(c.subject);
    EXPECT_EQ(m.hasMatch(), c.matches) << entry.name << " on " << c.subject.toStdString();
    // Rows that state no text are checked for the match alone; an expected empty match cannot be
    // expressed this way.
    if (!c.firstMatch.isEmpty()) {
      EXPECT_EQ(m.captured(0), c.firstMatch) << entry.name;
    }
  }
}

TEST(SubtitlePatterns, EveryPatternCompiles) {
  // Walks the table instead of a list of ids, so a new pattern is covered here without a new row
  // above.
  for (const auto &entry : subtitle_patterns::all()) {
    EXPECT_TRUE(subtitle_patterns::compiled(entry.id).isValid()) << entry.name;
  }
}

// Replaces each match. The copy is needed because QString::replace edits in place. A backslash
// with a number in the replacement would be read as a back reference; the replacements used here
// contain none.
QString regexReplace(Id id, const QString &text, const QString &with) {
  QString out = text;
  return out.replace(subtitle_patterns::compiled(id), with);
}

// The one-pass scanners stand in for their patterns: on the examples and on random texts over the
// characters that matter, they must give what the pattern gives.
TEST(SubtitlePatterns, ScannersAgreeWithTheirPatterns) {
  // replacement is what the scanner itself puts in place of a match, so it must change together
  // with the scanner.
  struct Scanner {
    Id id;
    QString replacement;
    std::function<QString(const QString &)> scan;
  };
  // Brace blocks and tags vanish without a trace, while sound descriptions, tails and stray
  // brackets leave a space, so the words around them do not run together.
  const std::vector<Scanner> scanners{
      {Id::braceBlock, {}, [](const QString &t) { return removeBraceBlocks(t); }},
      {Id::markupTag, {}, [](const QString &t) { return removeMarkupTags(t); }},
      {Id::soundDescription, QStringLiteral(" "), [](const QString &t) { return replaceSoundDescriptions(t); }},
      {Id::openBracketTail, QStringLiteral(" "), [](const QString &t) { return replaceOpenBracketTail(t); }},
      {Id::openAsteriskTail, QStringLiteral(" "), [](const QString &t) { return replaceOpenAsteriskTail(t); }},
      {Id::strayBracket, QStringLiteral(" "), [](const QString &t) { return replaceStrayBrackets(t); }},
      {Id::assLineBreak, QStringLiteral("\n"), [](const QString &t) { return replaceAssLineBreaks(t); }},
      {Id::whiteSpaceRun, QStringLiteral(" "), [](const QString &t) { return collapseWhiteSpace(t); }},
  };
  // A small alphabet makes openers, closers and near misses meet often in short strings. It holds
  // both half-width and full-width brackets, so pairs of mixed kinds come up too.
  const QString alphabet = QStringLiteral("{}<>/aZ*[]()（）【】 \u3000\\Nnx\n");
  // The fixed seed gives the same strings on each run, so a failure can be repeated.
  QRandomGenerator rng(20261217);
  // Written by hand for cases that chance may miss: nested tags, crossed brackets, a closing tag
  // with a space and a tag starting with a digit.
  std::vector<QString> samples{QStringLiteral("{\\an8}<i>Hi</i> {open"), QStringLiteral("<a<b>c>"),
                               QStringLiteral("* a * b *"), QStringLiteral("[a (b] c)"), QStringLiteral("</ i><1>")};
  for (int round = 0; round < 3000; ++round) {
    QString s;
    // Gives lengths from 0 to 13, so the empty string can turn up as well.
    const int len = int(rng.bounded(14));
    for (int i = 0; i < len; ++i) {
      s += alphabet[qsizetype(rng.bounded(int(alphabet.size())))];
    }
    samples.push_back(s);
  }
  for (const Scanner &scanner : scanners) {
    for (const QString &s : samples) {
      // Stops at the first difference; with 8 scanners and 3005 samples, one wrong scanner could
      // otherwise flood the output.
      ASSERT_EQ(scanner.scan(s), regexReplace(scanner.id, s, scanner.replacement))
          << subtitle_patterns::all()[size_t(scanner.id)].name << " on \"" << s.toStdString() << "\"";
    }
  }
  for (const QString &s : samples) {
    // This helper answers yes or no, so it is compared with hasMatch() instead of a replaced text.
    EXPECT_EQ(isPunctuationOnly(s), subtitle_patterns::compiled(Id::punctuationOnly).match(s).hasMatch())
        << s.toStdString();
  }
}

TEST(SubtitlePatterns, CharacterClassesAgreeWithTheirPatterns) {
  const std::vector<std::pair<Id, std::function<bool(char16_t)>>> classes{{Id::cjkChar, isCjkChar},
                                                                          {Id::wordChar, isWordChar},
                                                                          {Id::letter, isSubtitleLetter},
                                                                          {Id::strayBracket, isStrayBracket}};
  for (const auto &[id, test] : classes) {
    // Ends before U+D800, where the surrogates begin: half a pair is not a character, and a string
    // made of one is not valid UTF-16 for the expression to match.
    for (char32_t c = 1; c < 0xD800; ++c) {
      const QString one = QString(QChar(char16_t(c)));
      ASSERT_EQ(test(char16_t(c)), subtitle_patterns::compiled(id).match(one).hasMatch())
          << subtitle_patterns::all()[size_t(id)].name << " at U+" << std::hex << uint32_t(c);
    }
  }
}

}  // namespace
}  // namespace ovra
