/*
 * Turns subtitle text in SRT, WebVTT and ASS/SSA form into cues and compares them with expected
 * lists, then does the same for the guesses of format and language. The cases are tables: a row
 * pairs an input with its full result, and a loop runs the function and names the row on a
 * mismatch. One small factory builds the expected cues, so a row states just times and text. The
 * last test feeds huge or broken inputs to the parsers and checks what must hold for any input.
 */
#include "app/subtitles/domain/subtitle_parsers.h"

#include "app/subtitles/domain/subtitle_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ovra {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// Leaves the translation unset, which is why the toString check further down expects
// translated=false.
SubtitleCue cue(microseconds start, microseconds end, QString text) {
  return SubtitleCue{start, end, std::move(text), std::nullopt};
}

// Used in failure messages. The cue's own toString gives the length of the text but not the text,
// so it is added in brackets.
std::string describe(const QList<SubtitleCue> &cues) {
  std::string out;
  for (const SubtitleCue &c : cues) {
    out += c.toString().toStdString() + " [" + c.text.toStdString() + "] ";
  }
  return out;
}

// An empty expected list means the input is dropped quietly: parsing reports no error.
struct ParseCase {
  const char *name;
  SubtitleTextFormat format;
  QString text;
  QList<SubtitleCue> expected;
};

// A block needs its timing on the first or second line, so an index or id may precede it but not
// two lines. In VTT a block starting with "Notes" is dropped although its second line is a valid
// timing, and a cue glued to the WEBVTT header goes with the header. In ASS the text column takes
// the rest of the line: with Start, Text, End the text becomes "Hi,0:00:02.00", while End is still
// read as 2 s from the same field.
TEST(SubtitleParsers, FormatsAsTables) {
  // ASS fractions are decimal and may follow a dot or a colon: 01.5 and 01:50 are both 1500 ms,
  // and that cue of zero length is kept. Hours are limited by value, not by digit count.
  // 2562048000 h times 3600000000 is 9223372800000000000 microseconds, above the 64-bit maximum of
  // 9223372036854775807, so the line is skipped; 2562047000 h gives 9223369200000000000 and fits,
  // even though its end lies before its start. Rows without a Format line rely on the default
  // column order.
  const std::vector<ParseCase> cases{
      {"srt tags and override blocks",
       SubtitleTextFormat::srt,
       QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i>\n{\\an8}World\n"),
       {cue(1s, 2500ms, QStringLiteral("Hello\nWorld"))}},
      {"srt index optional, crlf, bom, dot fraction",
       SubtitleTextFormat::srt,
       QStringLiteral("\uFEFF00:00:01.5 --> 00:00:02.05\r\nA\r\n\r\n\r\n2\r00:01:00,123 --> 01:00:00,000\rB"),
       {cue(1500ms, 2050ms, QStringLiteral("A")), cue(60123ms, 3600s, QStringLiteral("B"))}},
      {"srt timing on the third line drops the block",
       SubtitleTextFormat::srt,
       QStringLiteral("1\nnote\n00:00:01,000 --> 00:00:02,000\nText"),
       {}},
      {"srt timing without hours does not match",
       SubtitleTextFormat::srt,
       QStringLiteral("00:01,000 --> 00:02,000\nText"),
       {}},
      {"a line of spaces does not separate blocks",
       SubtitleTextFormat::srt,
       QStringLiteral("00:00:01,000 --> 00:00:02,000\nA\n  \n00:00:03,000 --> 00:00:04,000\nB"),
       {cue(1s, 2s, QStringLiteral("A\n  \n00:00:03,000 --> 00:00:04,000\nB"))}},
      {"srt block whose text is only tags is dropped",
       SubtitleTextFormat::srt,
       QStringLiteral("00:00:01,000 --> 00:00:02,000\n<b></b>{x}\n\n00:00:03,000 --> 00:00:04,000\nkept"),
       {cue(3s, 4s, QStringLiteral("kept"))}},
      {"vtt without hours, settings ignored",
       SubtitleTextFormat::vtt,
       QStringLiteral(
           "WEBVTT\n\n00:01.000 --> 00:02.000 align:start\n<v Bob>Hi</v>\n\nNOTE hello\n\n"
           "Notes are comments\n00:03.000 --> 00:04.000\nDropped\n\nid\n00:00:05.000 --> 00:00:06.000\nKept"),
       {cue(1s, 2s, QStringLiteral("Hi")), cue(5s, 6s, QStringLiteral("Kept"))}},
      {"vtt header followed by a cue without a blank line loses it",
       SubtitleTextFormat::vtt,
       QStringLiteral("WEBVTT\n00:01.000 --> 00:02.000\nLost\n\n00:03.000 --> 00:04.000\nKept"),
       {cue(3s, 4s, QStringLiteral("Kept"))}},
      {"ass commas, line breaks, hard spaces, comments",
       SubtitleTextFormat::ass,
       QStringLiteral("[Script Info]\nTitle: x\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, "
                      "MarginV, Effect, Text\nComment: 0,0:00:00.00,0:00:09.00,Default,,0,0,0,,hidden\n"
                      "Dialogue: 0,0:00:01.5,0:00:01:50,Default,,0,0,0,,{\\i1}Hello, world\\Nsecond\\hline\n"
                      "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\p1}\n"),
       {cue(1500ms, 1500ms, QStringLiteral("Hello, world\nsecond line"))}},
      {"ass format with text before other columns joins the rest",
       SubtitleTextFormat::ssa,
       QStringLiteral("[Events]\nFormat: Start, Text, End\nDialogue: 0:00:01.00,Hi,0:00:02.00"),
       {cue(1s, 2s, QStringLiteral("Hi,0:00:02.00"))}},
      {"ass without an events section gives nothing",
       SubtitleTextFormat::ass,
       QStringLiteral("[Script Info]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi"),
       {}},
      {"ass too few fields or a bad time skips the line",
       SubtitleTextFormat::ass,
       QStringLiteral("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default\n"
                      "Dialogue: 0,0:00:01.000,0:00:02.00,Default,,0,0,0,,three fraction digits\n"
                      "Dialogue: 0,123456789012345678901234567890:00:01.00,0:00:02.00,D,,0,0,0,,huge hours\n"
                      "Dialogue: 0,2562048000:00:00.00,0:00:02.00,D,,0,0,0,,too large for a 64-bit duration\n"
                      "Dialogue: 0,2562047000:00:00.00,0:00:02.00,D,,0,0,0,,fits\n"),
       {cue(microseconds(2562047000LL * 3600 * 1000000), 2s, QStringLiteral("fits"))}},
      {"ass times are read by value, however many leading zeros they carry",
       SubtitleTextFormat::ass,
       QStringLiteral(
           "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
           "Dialogue: 0,0000000000000000000001:00:00.00,1:00:02.00,D,,0,0,0,,hour\n"
           "Dialogue: 0,0000000000000000000000000000000:02:00.00,000000000000000000000000000:02:03.5,D,,0,0,0,,zero\n"
           "Dialogue: 0,00000000000000000000002562048000:00:00.00,0:00:02.00,D,,0,0,0,,still too large\n"),
       {cue(3600s, 3602s, QStringLiteral("hour")), cue(120s, 123500ms, QStringLiteral("zero"))}},
  };
  for (const ParseCase &c : cases) {
    // The second parse, in the message, runs just when the comparison fails, because the macro
    // does not evaluate streamed values otherwise.
    EXPECT_EQ(parseSubtitleText(c.text, c.format), c.expected)
        << c.name << ": " << describe(parseSubtitleText(c.text, c.format));
  }
}

TEST(SubtitleParsers, DetectionAndExtensions) {
  struct DetectCase {
    QString text;
    std::optional<SubtitleTextFormat> expected;
  };
  // In its row the [Script Info] header comes 5000 characters in and not at a line start. The row
  // fixes that no format is found, not which of the two reasons decides.
  const QString filler(5000, u'x');
  // The rows fix the precedence: an ASS marker wins over an arrow, and an arrow alone means SRT.
  // WEBVTT must be in capitals, so the lower-case header falls through to the arrow rule, while
  // "DIALOGUE:" is found in any case. A byte order mark and blank space before the header are
  // skipped.
  const std::vector<DetectCase> detect{
      {QStringLiteral("\uFEFF  \nWEBVTT\n\n00:01.000 --> 00:02.000\nA"), SubtitleTextFormat::vtt},
      {QStringLiteral("webvtt\n\n00:01.000 --> 00:02.000\nA"), SubtitleTextFormat::srt},
      {QStringLiteral("webvtt\nno arrow"), std::nullopt},
      {QStringLiteral("[Script Info]\n-->"), SubtitleTextFormat::ass},
      {QStringLiteral("x\nDIALOGUE: 0,0"), SubtitleTextFormat::ass},
      {filler + QStringLiteral("[Script Info]\n"), std::nullopt},
      {QStringLiteral("-->"), SubtitleTextFormat::srt},
      {QString(), std::nullopt},
  };
  for (const DetectCase &c : detect) {
    EXPECT_EQ(detectSubtitleFormat(c.text), c.expected) << c.text.left(40).toStdString();
  }
  // Spaces around the extension, a leading dot and the letter case do not matter.
  EXPECT_EQ(subtitleFormatFromExtension(u" .SRT "), SubtitleTextFormat::srt);
  EXPECT_EQ(subtitleFormatFromExtension(u"ssa"), SubtitleTextFormat::ssa);
  EXPECT_EQ(subtitleFormatFromExtension(u"sub"), std::nullopt);
  EXPECT_EQ(subtitleFormatFromExtension(u""), std::nullopt);
  EXPECT_EQ(toString(SubtitleTextFormat::vtt), QStringLiteral("SubtitleTextFormat.vtt"));
  EXPECT_EQ(cue(1s, 2500ms, QStringLiteral("Hello")).toString(),
            QStringLiteral("SubtitleCue(0:00:01.000000~0:00:02.500000, original=5chars, translated=false)"));
}

TEST(SubtitleParsers, LanguageGuess) {
  // The cues share one time span, so the expectations rest on the text alone.
  const auto guess = [](std::initializer_list<QString> texts) {
    QList<SubtitleCue> cues;
    for (const QString &t : texts) {
      cues.append(cue(0s, 1s, t));
    }
    return guessCueLanguage(cues);
  };
  // Japanese mixes kana with Chinese characters: 6 of these 13 characters are Chinese, and the
  // answer must still be ja.
  EXPECT_EQ(guess({QStringLiteral("今日は雨です"), QStringLiteral("東京へ行きます")}), QStringLiteral("ja"));
  // One Latin word does not turn the guess: five letters against eleven Chinese characters.
  EXPECT_EQ(guess({QStringLiteral("我们去看 movie 吧，今天天气很好")}), QStringLiteral("zh"));
  EXPECT_EQ(guess({QStringLiteral("안녕하세요")}), QStringLiteral("ko"));
  EXPECT_EQ(guess({QStringLiteral("Привет")}), QStringLiteral("ru"));
  EXPECT_EQ(guess({QStringLiteral("Hello there")}), QStringLiteral("en"));
  EXPECT_EQ(guess({QStringLiteral("123 ... !!!")}), std::nullopt);
  EXPECT_EQ(guess({}), std::nullopt);
  // Only the first 4000 code points count: kana after them is not seen.
  EXPECT_EQ(guess({QString(4000, u'a'), QStringLiteral("かな")}), QStringLiteral("en"));
}

// Hostile files: nothing crashes or hangs, and no cue comes out without text.
TEST(SubtitleParsers, HostileInputs) {
  const QString braces(1'000'000, u'{');
  QString tags;
  for (int i = 0; i < 500'000; ++i) {
    tags += QStringLiteral("<a");
  }
  const QString tenMegabyteLine(10 * 1024 * 1024, u'x');
  // The position of the thirty-digit row matters: it is read again below as inputs[6], so new rows
  // belong after it.
  const std::vector<QString> inputs{
      QStringLiteral("00:00:01,000 --> 00:00:02,000\n") + braces,
      QStringLiteral("00:00:01,000 --> 00:00:02,000\n") + tags,
      QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\n") + braces + tags,
      QStringLiteral("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,") + braces,
      QStringLiteral("00:00:01,000 --> 00:00:02,000\n") + tenMegabyteLine,
      tenMegabyteLine + QStringLiteral(" --> "),
      QStringLiteral("123456789012345678901234567890:00:01,000 --> 00:00:02,000\nthirty-digit hours"),
      QStringLiteral("-->"),
      QStringLiteral("00:00:01,000 --> 00:0"),
      QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\n\n"),
  };
  for (const QString &input : inputs) {
    // Inputs also go through parsers of the other formats, as happens when a file is taken for the
    // wrong kind.
    for (SubtitleTextFormat format : {SubtitleTextFormat::srt, SubtitleTextFormat::ass, SubtitleTextFormat::vtt}) {
      for (const SubtitleCue &c : parseSubtitleText(input, format)) {
        EXPECT_FALSE(c.text.trimmed().isEmpty());
      }
    }
    // The result is dropped; the call just has to return.
    detectSubtitleFormat(input);
  }
  // A million openers without a closer leave the text as it was.
  const QList<SubtitleCue> unclosed = parseSrt(QStringLiteral("00:00:01,000 --> 00:00:02,000\n") + braces);
  // Stops the test here on an empty list, since front() below needs an element.
  ASSERT_EQ(unclosed.size(), 1);
  EXPECT_EQ(unclosed.front().text.size(), braces.size());
  // Hours of any length in an SRT line are the last two digits before the colon: the line's own match.
  const QList<SubtitleCue> hours = parseSrt(inputs[6]);
  ASSERT_EQ(hours.size(), 1);
  // From "...567890:00:01,000" the match starts at "90:00:01,000", hence 90 h and 1 s. The ASS
  // table above skips a line with the same hours.
  EXPECT_EQ(hours.front().start, 90h + 1s);
}

}  // namespace
}  // namespace ovra
