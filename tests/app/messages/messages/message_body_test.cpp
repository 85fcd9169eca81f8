// The body markup: the patterns against their examples, and the rendered column.

#include "app/messages/messages/message_body.h"
#include "app/messages/messages/message_body_patterns.h"
#include "app/shell/ui/theme.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using Kind = BodyLine::Kind;

// Each case hands a whole body to parseMessageBody and expects exactly one BodyLine, so the cases
// holding \r, U+2028 or U+2029 also prove that these do not split a body. Matches stand beside
// near misses: "12. 第十二步" gives numbered with the marker "12. ", while "1.无空格" lacks the blank
// after the dot and stays plain with its text whole.
TEST(MessageBodyTest, ClassifiesEachTrimmedLineByTheFirstRuleThatMatches)
{
  struct Case {
    const char *name;
    QString line;
    Kind kind;
    QString text;
    // What the rule took off the front for a column of its own: the emoji of a bullet, or the
    // number with its dot and blank. A bullet without an emoji leaves it empty, so the bullet sign
    // itself is not reported.
    QString marker;
  };
  const std::vector<Case> cases = {
      {"heading", "【活动说明】", Kind::heading, "活动说明", ""},
      {"empty brackets are plain", "【】", Kind::plain, "【】", ""},
      {"bold stays in a heading", "【**重要**】", Kind::heading, "**重要**", ""},
      {"middle dot bullet", "· 第一条", Kind::bullet, "第一条", ""},
      {"bullet sign", "• 第二条", Kind::bullet, "第二条", ""},
      {"hyphen with ideographic space", "-\u3000第三条", Kind::bullet, "第三条", ""},
      {"emoji column", "- 🎁 礼物", Kind::bullet, "礼物", "🎁"},
      {"emoji with selector and joiner", "- ❤️‍🔥 热门", Kind::bullet, "热门", "❤️‍🔥"},
      {"emoji without a blank stays in the text", "- 🎁礼物", Kind::bullet, "🎁礼物", ""},
      {"numbered", "12. 第十二步", Kind::numbered, "第十二步", "12. "},
      {"number without blank is plain", "1.无空格", Kind::plain, "1.无空格", ""},
      {"full-width digits are not numbers", "１. 全角", Kind::plain, "１. 全角", ""},
      {"single asterisk is no bullet", "* 星号", Kind::plain, "* 星号", ""},
      {"a dot alone is plain", "  ·   ", Kind::plain, "·", ""},
      {"carriage return trimmed", "正文\r", Kind::plain, "正文", ""},
      // A lone carriage return or a Unicode line or paragraph separator ends a line for the markup,
      // though the body is split only at line feeds: such a line matches no rule that spans it.
      {"numbered rows joined by a carriage return", "1. 第一步\r2. 第二步", Kind::plain, "1. 第一步\r2. 第二步", ""},
      {"headings joined by a carriage return", "【标题】\r【第二】", Kind::plain, "【标题】\r【第二】", ""},
      {"heading across a line separator", "【标题\u2028第二】", Kind::plain, "【标题\u2028第二】", ""},
      {"bullet across a paragraph separator", "- 第一条\u2029第二条", Kind::plain, "- 第一条\u2029第二条", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BodyLine> lines = parseMessageBody(c.line);
    // Stops the test here on a wrong count, because lines[0] below must exist.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, c.kind);
    EXPECT_EQ(lines[0].text, c.text);
    EXPECT_EQ(lines[0].marker, c.marker);
  }
}

TEST(MessageBodyTest, GapsAndLineEndings)
{
  // Split at each line feed this is heading, empty, empty, plain, heading: five entries at indexes
  // 0 to 4. The second body differs only in its line ends and must give the same kinds and texts.
  const std::vector<BodyLine> unix = parseMessageBody("【标题】\n\n\n正文\n【第二节】");
  const std::vector<BodyLine> windows = parseMessageBody("【标题】\r\n\r\n\r\n正文\r\n【第二节】");
  ASSERT_EQ(unix.size(), 5u);
  // Must hold before the loop, which indexes both vectors by the size of the first.
  ASSERT_EQ(windows.size(), unix.size());
  for (size_t i = 0; i < unix.size(); ++i) {
    EXPECT_EQ(windows[i].kind, unix[i].kind);
    EXPECT_EQ(windows[i].text, unix[i].text);
  }
  EXPECT_EQ(unix[0].spaceAbove, 0);  // first output
  EXPECT_EQ(unix[1].kind, Kind::blank);
  EXPECT_EQ(unix[2].kind, Kind::blank);  // two empty lines, two gaps
  // Index 4 is a heading like index 0, but has output above it: the gap depends on the position as
  // well as on the kind.
  EXPECT_EQ(unix[4].spaceAbove, 10);
  // A null body still yields one line, not an empty vector.
  EXPECT_EQ(parseMessageBody(QString()).size(), 1u);
}

// A bold run ends at the first closing pair that leaves something inside it. "**x****y**"
// therefore gives x and y as two bold runs, not one run "x****y"; "****" has nothing between its
// pairs and an unclosed "**" has no end, so both come back as literal text in a single run that is
// not bold.
TEST(MessageBodyTest, BoldRunsAreShortestAndEverythingElseStaysText)
{
  struct Case {
    QString text;
    std::vector<std::pair<QString, bool>> runs;
  };
  const std::vector<Case> cases = {
      {"a **b** c **d**", {{"a ", false}, {"b", true}, {" c ", false}, {"d", true}}},
      {"**x****y**", {{"x", true}, {"y", true}}},
      {"**未闭合", {{"**未闭合", false}}},
      {"****", {{"****", false}}},
  };
  for (const Case &c : cases) {
    const std::vector<InlineSpan> spans = messageInlineSpans(c.text);
    ASSERT_EQ(spans.size(), c.runs.size()) << c.text.toStdString();
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].text, c.runs[i].first);
      EXPECT_EQ(spans[i].bold, c.runs[i].second);
    }
  }
  EXPECT_EQ(stripBoldMarkers("恭喜升到 **Lv.3**"), "恭喜升到 Lv.3");
}

// Two bodies are rendered: the first checks which widget each line becomes and in what order, the
// second that only the ** pairs of a text act as markup while its tags are shown as characters.
TEST(MessageBodyTest, RendersTheRowKindsAndNeverReadsServiceTextAsMarkup)
{
  const QColor accent(0x33, 0x66, 0xff);
  std::unique_ptr<QWidget> column(
      renderMessageBody("【标题】\r\n1.无空格\r\n- 🎁 礼物\r\n* 星号", lightTheme().text.bodyMedium, accent));
  QStringList kinds;
  // children() keeps the order in which the rows were added and also holds objects that are not
  // widgets, such as a layout; the cast drops those, so the list compared below is the order of
  // the rows.
  for (QObject *child : column->children()) {
    if (auto *widget = qobject_cast<QWidget *>(child))
      kinds << widget->objectName();
  }
  EXPECT_EQ(kinds, (QStringList{"message_body_heading", "message_body_plain", "message_body_bullet", "message_body_plain"}));
  auto *heading = column->findChild<QLabel *>("message_body_heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->text(), "标题");
  // With a label's default format Qt guesses from the text whether it is rich text, so a heading
  // containing tags could be interpreted; plain text rules that out.
  EXPECT_EQ(heading->textFormat(), Qt::PlainText);
  auto *emoji = column->findChild<QLabel *>("message_body_emoji");
  ASSERT_NE(emoji, nullptr);
  EXPECT_EQ(emoji->text(), "🎁");
  EXPECT_EQ(emoji->width(), 24);

  // An image tag naming a file that exists stays text: nothing of it is loaded.
  QTemporaryDir dir;
  const QString image = QDir(dir.path()).filePath("probe.png");
  QImage(4, 4, QImage::Format_RGB32).save(image);
  const QString body = QStringLiteral("看这里 <img src=\"file://%1\"> 和 <a href=\"https://x.test\">链接</a> **粗体**").arg(image);
  std::unique_ptr<QWidget> rendered(renderMessageBody(body, lightTheme().text.bodyMedium, accent));
  auto *text = rendered->findChild<QLabel *>("message_body_plain");
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->openExternalLinks());
  // The label holds rich text, so its string is read back through a document that decodes it.
  // Escaped tags return as the characters of the body; an interpreted tag would be missing from
  // the plain text.
  QTextDocument document;
  document.setHtml(text->text());
  EXPECT_EQ(document.toPlainText(), QStringLiteral("看这里 <img src=\"file://%1\"> 和 <a href=\"https://x.test\">链接</a> 粗体").arg(image));
  EXPECT_FALSE(text->text().contains("<img"));
  EXPECT_FALSE(text->text().contains("<a "));
  // accent.name() is "#3366ff", so the bold run must carry its weight and the accent colour
  // directly in front of its text.
  EXPECT_TRUE(text->text().contains(QStringLiteral("font-weight:700; color:%1\">粗体").arg(accent.name())));
}

TEST(MessageBodyTest, LongRunsAreCutIntoPiecesThatKeepEveryCharacter)
{
  const QString pair = QStringLiteral("\U0001F381");  // one emoji, two UTF-16 units
  struct Case {
    const char *name;
    std::vector<InlineSpan> spans;
    // Counted in UTF-16 units, as QString::size() does, so the emoji above takes two of them.
    qsizetype max;
    std::vector<QStringList> pieces;  // the text of each run, piece by piece
  };
  // In "aaa bbb ccc" with a limit of 8, the last blank within reach is at index 7 and stays with
  // the piece it ends, giving "aaa bbb " and "ccc". For "abc", the emoji and "d" with a limit of
  // 4, a cut at 4 would split the emoji, so the first piece stops at 3. No spans give one empty
  // piece rather than no pieces.
  const std::vector<Case> cases = {
      {"short stays whole", {{"ab", false}, {"cd", true}}, 10, {{"ab", "cd"}}},
      {"cut after the last blank of the second half", {{"aaa bbb ccc", false}}, 8, {{"aaa bbb "}, {"ccc"}}},
      {"no blank near: cut at the limit", {{"abcdefghij", false}}, 4, {{"abcd"}, {"efgh"}, {"ij"}}},
      {"a bold run is cut like any other", {{"ab", false}, {"cdefgh", true}}, 4, {{"ab", "cd"}, {"efgh"}}},
      {"a run that fills a piece leaves the next to the next piece", {{"abcd", false}, {"ef", true}}, 4, {{"abcd"}, {"ef"}}},
      {"never between the halves of a pair", {{"abc" + pair + "d", false}}, 4, {{"abc"}, {pair + "d"}}},
      {"nothing", {}, 4, {{}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::vector<InlineSpan>> chunks = chunkInlineSpans(c.spans, c.max);
    std::vector<QStringList> texts;
    QString joined;
    QString original;
    for (const auto &chunk : chunks) {
      QStringList runs;
      qsizetype size = 0;
      for (const InlineSpan &span : chunk) {
        runs << span.text;
        size += span.text.size();
        // Single asterisks around a bold run record its weight in the joined string, so a piece
        // that lost or gained bold would differ from the original.
        joined += span.bold ? "*" + span.text + "*" : span.text;
      }
      EXPECT_LE(size, c.max);
      texts.push_back(runs);
    }
    for (const InlineSpan &span : c.spans)
      original += span.bold ? "*" + span.text + "*" : span.text;
    EXPECT_EQ(texts, c.pieces);
    // A bold run cut in two leaves "**" at the seam: "*cd**efgh*" against "*cdefgh*". Removing the
    // doubled asterisks from both sides closes such seams, and what remains must be equal.
    EXPECT_EQ(joined.remove("**"), QString(original).remove("**"));
  }
}

// Every line of a long body is there in order, and no label lays out more than a piece of a long line.
TEST(MessageBodyTest, ALongBodyKeepsAllItsTextInPiecesOfBoundedSize)
{
  QStringList lines;
  for (int i = 0; i < 300; ++i)
    lines << QStringLiteral("第 %1 行 **粗体**").arg(i);
  QString longLine;
  while (longLine.size() < 100000)
    longLine += QStringLiteral("很长的一行 with **bold** words ");
  lines << longLine << QStringLiteral("【结尾】");
  std::unique_ptr<QWidget> column(renderMessageBody(lines.join("\n"), lightTheme().text.bodyMedium, QColor(Qt::blue)));

  QStringList rows;
  for (QObject *child : column->children()) {
    auto *widget = qobject_cast<QWidget *>(child);
    if (!widget)
      continue;
    QString text;
    const QList<QLabel *> labels = widget->findChildren<QLabel *>();
    // A row is either a label itself or a widget holding labels. Without label children the row is
    // cast to a label, and the null check below fails for a row that is neither.
    for (QLabel *label : labels.isEmpty() ? QList<QLabel *>{qobject_cast<QLabel *>(widget)} : labels) {
      ASSERT_NE(label, nullptr);
      QTextDocument document;
      document.setHtml(label->text());
      const QString shown = label->textFormat() == Qt::PlainText ? label->text() : document.toPlainText();
      // The limit applies to the shown text of one label, without markup. The long line shows
      // about 84,600 characters, so it needs at least 43 labels.
      EXPECT_LE(shown.size(), 2000);
      text += shown;
    }
    rows << text;
  }
  ASSERT_EQ(rows.size(), lines.size());
  EXPECT_EQ(rows[0], "第 0 行 粗体");
  EXPECT_EQ(rows[299], "第 299 行 粗体");
  // The repeated phrase ends in a blank, which the trimming of each line removes, so the expected
  // text is trimmed as well.
  EXPECT_EQ(rows[300], QString(longLine).remove("**").trimmed());
  EXPECT_EQ(rows[301], "结尾");
}

}  // namespace
}  // namespace ovra
