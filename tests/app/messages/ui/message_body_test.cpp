// The body markup: the patterns against their examples, and the rendered column.

#include "app/messages/ui/message_body.h"
#include "app/messages/ui/message_body_patterns.h"
#include "app/shell/ui/theme.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using Kind = BodyLine::Kind;

TEST(MessageBodyTest, ClassifiesEachTrimmedLineByTheFirstRuleThatMatches) {
  struct Case {
    const char *name;
    QString line;
    Kind kind;
    QString text;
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
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, c.kind);
    EXPECT_EQ(lines[0].text, c.text);
    EXPECT_EQ(lines[0].marker, c.marker);
  }
}

TEST(MessageBodyTest, GapsAndLineEndings) {
  const std::vector<BodyLine> unix = parseMessageBody("【标题】\n\n\n正文\n【第二节】");
  const std::vector<BodyLine> windows = parseMessageBody("【标题】\r\n\r\n\r\n正文\r\n【第二节】");
  ASSERT_EQ(unix.size(), 5u);
  ASSERT_EQ(windows.size(), unix.size());
  for (size_t i = 0; i < unix.size(); ++i) {
    EXPECT_EQ(windows[i].kind, unix[i].kind);
    EXPECT_EQ(windows[i].text, unix[i].text);
  }
  EXPECT_EQ(unix[0].spaceAbove, 0);  // first output
  EXPECT_EQ(unix[1].kind, Kind::blank);
  EXPECT_EQ(unix[2].kind, Kind::blank);  // two empty lines, two gaps
  EXPECT_EQ(unix[4].spaceAbove, 10);
  EXPECT_EQ(parseMessageBody(QString()).size(), 1u);
}

TEST(MessageBodyTest, BoldRunsAreShortestAndEverythingElseStaysText) {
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

// The pixels of a body drawn on a transparent ground at a width, all of it laid out.
QImage drawn(MessageBodyView &view, int width) {
  view.resize(width, view.heightForWidth(width));
  QImage image(view.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // Laying out what is drawn may correct a guessed height: draw again at the height that holds.
  if (view.heightForWidth(width) != view.height()) return drawn(view, width);
  return image;
}

bool isNear(QRgb pixel, const QColor &colour) {
  return qAlpha(pixel) > 200 && std::abs(qRed(pixel) - colour.red()) < 40 &&
         std::abs(qGreen(pixel) - colour.green()) < 40 && std::abs(qBlue(pixel) - colour.blue()) < 40;
}

// The leftmost column holding a pixel near the colour, -1 when there is none.
int leftmostInk(const QImage &image, const QColor &colour) {
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (isNear(image.pixel(x, y), colour)) return x;
    }
  }
  return -1;
}

const QColor kText(0, 0, 0);
const QColor kAccent(0x33, 0x66, 0xff);

TEST(MessageBodyTest, DrawsEachKindWithItsColoursColumnsAndGaps) {
  const TextStyle base = lightTheme().text.bodyMedium.withSize(16).withColor(kText);
  const int line = QFontMetrics(base.font()).height();
  struct Case {
    const char *name;
    QString body;
    bool accent;   // something is drawn in the accent colour
    int textLeft;  // where the first text colour ink may start at the earliest (-1: none)
    int height;    // of the whole body
  };
  const std::vector<Case> cases = {
      {"heading in accent, nothing above it", "【标题】", true, -1, line + 2},
      {"plain text", "正文", false, 0, 2 + line + 2},
      {"bold run in accent", "正文 **粗体**", true, 0, 2 + line + 2},
      {"number column", "12. 第一步", true, 26, 2 + line + 2},
      {"number too wide for its column is cut at it", "100000. 第一步", true, 26, 2 + line + 2},
      {"dot column", "- 第一条", true, 13, 2 + line + 2},
      {"dot and emoji columns", "- ⭐ 第一条", true, 13 + 24 + 2,
       2 + std::max(line, QFontMetrics(base.font()).boundingRect("⭐").height()) + 2},
      {"a heading after a blank line", "正文\n\n【标题】", true, 0, 2 + line + 2 + 10 + 10 + line + 2},
      {"two blank lines, two gaps", "正文\n\n\n正文", false, 0, 2 + line + 2 + 10 + 10 + 2 + line + 2},
      {"an empty body is one gap", "", false, -1, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MessageBodyView view(c.body, base, kAccent);
    const QImage image = drawn(view, 390);
    EXPECT_EQ(view.height(), c.height);
    EXPECT_EQ(leftmostInk(image, kAccent) >= 0, c.accent);
    const int textLeft = leftmostInk(image, kText);
    if (c.textLeft < 0) {
      EXPECT_EQ(textLeft, -1);
    } else {
      EXPECT_GE(textLeft, c.textLeft);
      EXPECT_LT(textLeft, c.textLeft + 4);
    }
  }
}

TEST(MessageBodyTest, SelectsAndCopiesTheTextAsWrittenNeverAsMarkup) {
  // An image tag naming a file that exists stays text: nothing of it is loaded.
  QTemporaryDir dir;
  const QString image = QDir(dir.path()).filePath("probe.png");
  QImage(4, 4, QImage::Format_RGB32).save(image);
  const QString markup =
      QStringLiteral("看这里 <img src=\"file://%1\"> 和 <a href=\"https://x.test\">链接</a> **粗体**").arg(image);
  MessageBodyView view("【标题】\r\n1.无空格\r\n- 🎁 礼物\r\n12. 第  十二步\r\n\r\n" + markup,
                       lightTheme().text.bodyMedium, kAccent);
  drawn(view, 390);
  EXPECT_EQ(view.selectedText(), "");
  view.selectAll();
  const QString all =
      QStringLiteral(
          "1.无空格\n礼物\n第  十二步\n看这里 <img src=\"file://%1\"> 和 <a href=\"https://x.test\">链接</a> 粗体")
          .arg(image);
  EXPECT_EQ(view.selectedText(), all);

  // A drag from the heading to the end of the third line's text selects the text it passed over, and the
  // copy key puts it on the clipboard.
  const int line = QFontMetrics(lightTheme().text.bodyMedium.font()).height();
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(0, line / 2));
  QTest::mouseMove(&view, QPoint(view.width() - 1, 2 + line + 4 + line + 4 + line / 2));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(view.width() - 1, 2 + line + 4 + line + 4 + line / 2));
  EXPECT_EQ(view.selectedText(), "1.无空格\n礼物");
  QGuiApplication::clipboard()->clear();
  QTest::keySequence(&view, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "1.无空格\n礼物");
}

TEST(MessageBodyTest, LongRunsAreCutIntoPiecesThatKeepEveryCharacter) {
  const QString pair = QStringLiteral("\U0001F381");  // one emoji, two UTF-16 units
  struct Case {
    const char *name;
    std::vector<InlineSpan> spans;
    qsizetype max;
    std::vector<QStringList> pieces;  // the text of each run, piece by piece
  };
  const std::vector<Case> cases = {
      {"short stays whole", {{"ab", false}, {"cd", true}}, 10, {{"ab", "cd"}}},
      {"cut after the last blank of the second half", {{"aaa bbb ccc", false}}, 8, {{"aaa bbb "}, {"ccc"}}},
      {"no blank near: cut at the limit", {{"abcdefghij", false}}, 4, {{"abcd"}, {"efgh"}, {"ij"}}},
      {"a bold run is cut like any other", {{"ab", false}, {"cdefgh", true}}, 4, {{"ab", "cd"}, {"efgh"}}},
      {"a run that fills a piece leaves the next to the next piece",
       {{"abcd", false}, {"ef", true}},
       4,
       {{"abcd"}, {"ef"}}},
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
        joined += span.bold ? "*" + span.text + "*" : span.text;
      }
      EXPECT_LE(size, c.max);
      texts.push_back(runs);
    }
    for (const InlineSpan &span : c.spans) original += span.bold ? "*" + span.text + "*" : span.text;
    EXPECT_EQ(texts, c.pieces);
    EXPECT_EQ(joined.remove("**"), QString(original).remove("**"));
  }
}

// Every line of a long body is there in order; shown in a scrolling page, it is laid out where it is on
// screen and measured in the background until its height is the one of a body laid out in full.
TEST(MessageBodyTest, ALongBodyKeepsAllItsTextAndSettlesToItsLaidOutHeight) {
  QStringList lines;
  QStringList shown;
  for (int i = 0; i < 600; ++i) {
    lines << QStringLiteral("第 %1 行 **粗体**%2")
                 .arg(i)
                 .arg(i % 7 ? QString() : QStringLiteral(" 一句会折行的长文字 with words ").repeated(5));
    shown << QString(lines.back()).remove("**").trimmed();
  }
  QString longLine;
  while (longLine.size() < 30000) longLine += QStringLiteral("很长的一行 with **bold** words ");
  lines << longLine << QStringLiteral("- ❤️‍🔥 🎁 礼物") << QStringLiteral("【结尾】");
  shown << QString(longLine).remove("**").trimmed() << QStringLiteral("🎁 礼物");
  const QString body = lines.join("\n");
  const TextStyle base = lightTheme().text.bodyMedium.withSize(16);

  QScrollArea scroll;
  scroll.setWidgetResizable(true);
  scroll.resize(390, 600);
  auto *view = new MessageBodyView(body, base, kAccent);
  scroll.setWidget(view);
  scroll.show();
  scroll.grab();
  view->selectAll();
  const QStringList selected = view->selectedText().split('\n');
  ASSERT_EQ(selected.size(), shown.size());
  for (qsizetype i = 0; i < shown.size(); ++i) ASSERT_EQ(selected[i], shown[i]) << i;

  MessageBodyView whole(body, base, kAccent);
  drawn(whole, view->width());
  ASSERT_NE(view->height(), whole.height()) << "a body whose guessed height is off";
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->height() == whole.height(); }, 30000))
      << view->height() << " against " << whole.height();
  scroll.verticalScrollBar()->setValue(scroll.verticalScrollBar()->maximum());
  EXPECT_EQ(view->height(), whole.height());
}

}  // namespace
}  // namespace ovra
