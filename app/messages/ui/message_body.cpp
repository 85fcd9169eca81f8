/*
 * Turns a message body written in light markup into a painted widget whose text can be selected
 * and copied. The body is parsed into lines, inline bold runs and paragraphs of bounded length,
 * which the view stacks as rows with markers beside them. At a new width, paragraph heights start
 * as quick guesses; painting and a background timer then replace them with laid-out ones. A
 * changed height leaves the row positions stale until the rows are placed again, and the widget
 * then asks its parent layout for a new height. Mouse and keyboard events move two text positions,
 * the anchor and the cursor, from which painting and copying derive the selection.
 */
#include "app/messages/ui/message_body.h"

#include "app/messages/ui/message_body_patterns.h"
#include "app/shell/ui/theme.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <array>

namespace ovra {

namespace mp = message_patterns;

// Walks the bold matches left to right and keeps what lies between them as plain spans. A match
// covering characters 2 to 7 of a 9-character text gives plain 0-2, the match's first capture as
// bold, then plain 7-9. Empty text gives no spans.
std::vector<InlineSpan> messageInlineSpans(const QString &text) {
  std::vector<InlineSpan> spans;
  qsizetype at = 0;
  QRegularExpressionMatchIterator it = mp::bold().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    if (match.capturedStart(0) > at) spans.push_back({text.mid(at, match.capturedStart(0) - at), false});
    spans.push_back({match.captured(1), true});
    at = match.capturedEnd(0);
  }
  if (at < text.size()) spans.push_back({text.mid(at), false});
  return spans;
}

// Removes each pair of asterisks whether or not it has a partner, unlike messageInlineSpans, which
// goes by the bold pattern.
QString stripBoldMarkers(const QString &text) {
  QString out = text;
  out.remove(QStringLiteral("**"));
  return out;
}

// Gives one entry per line of the body, blank ones included, so an empty body yields a single
// blank line. The rules are tried in order and the first match wins; a line with the right first
// character that fails its pattern ends up plain.
std::vector<BodyLine> parseMessageBody(const QString &body) {
  std::vector<BodyLine> lines;
  for (const QString &raw : body.split(QLatin1Char('\n'))) {
    const QString line = mp::trimEcma(raw);
    // Each rule but the last needs its own first character: the patterns run only where it is there.
    const char16_t first = line.isEmpty() ? 0 : line.front().unicode();
    // Reading the last character is valid here because an empty line has 0 as its first character
    // and fails the test before it.
    const bool headingStart = first == u'【' && line.back() == u'】';
    const bool bulletStart = first == u'·' || first == u'•' || first == u'-';
    const bool numberStart = first >= u'0' && first <= u'9';
    BodyLine out;
    if (line.isEmpty()) {
      out.kind = BodyLine::Kind::blank;
      out.spaceAbove = 10;
    } else if (const QRegularExpressionMatch m = headingStart ? mp::heading().match(line) : QRegularExpressionMatch();
               m.hasMatch()) {
      out.kind = BodyLine::Kind::heading;
      out.text = m.captured(1);
      // Blank lines count as lines here, so a heading is flush with the top only when it is the
      // very first line of the body.
      out.spaceAbove = lines.empty() ? 0 : 10;
      out.spaceBelow = 2;
    } else if (const QRegularExpressionMatch b = bulletStart ? mp::bullet().match(line) : QRegularExpressionMatch();
               b.hasMatch()) {
      out.kind = BodyLine::Kind::bullet;
      out.text = b.captured(1);
      if (const QRegularExpressionMatch e = mp::leadingEmoji().match(out.text); e.hasMatch()) {
        out.marker = e.captured(1);
        // The text resumes after the whole match, so anything the pattern consumed beyond the
        // captured emoji is dropped too.
        out.text = out.text.mid(e.capturedEnd(0));
      }
      out.spaceAbove = out.spaceBelow = 2;
    } else if (const QRegularExpressionMatch n = numberStart ? mp::numbered().match(line) : QRegularExpressionMatch();
               n.hasMatch()) {
      out.kind = BodyLine::Kind::numbered;
      out.marker = n.captured(1) + QLatin1Char(' ');
      out.text = n.captured(2);
      out.spaceAbove = out.spaceBelow = 2;
    } else {
      out.kind = BodyLine::Kind::plain;
      out.text = line;
      out.spaceAbove = out.spaceBelow = 2;
    }
    lines.push_back(std::move(out));
  }
  return lines;
}

namespace {

// Where to cut a run that must end within `limit` characters: after the last blank in its second half,
// else at the limit, never between the two halves of a surrogate pair.
qsizetype cutPosition(const QString &text, qsizetype limit) {
  // Needs 1 <= limit <= text.size(). With a limit of 10 it looks at characters 9 down to 5; a
  // blank at 7 returns 8, so the blank stays at the end of the first piece. Stopping at half the
  // limit keeps an early blank from producing a very short piece.
  for (qsizetype i = limit; i > limit / 2; --i) {
    if (text[i - 1].isSpace()) return i;
  }
  if (text[limit - 1].isHighSurrogate() && limit < text.size() && text[limit].isLowSurrogate()) return limit - 1;
  return limit;
}

}  // namespace

// Fills chunks in order, splitting a span where it overflows and keeping its boldness on both
// sides. With maxChars 10, 8 plain characters and then 5 bold ones without blanks give a chunk of
// 8 plain and 2 bold, then one of 3 bold. There is at least one chunk even for no spans, and
// maxChars must be at least 2 so that a fresh chunk can hold a surrogate pair.
std::vector<std::vector<InlineSpan>> chunkInlineSpans(const std::vector<InlineSpan> &spans, qsizetype maxChars) {
  std::vector<std::vector<InlineSpan>> chunks(1);
  qsizetype room = maxChars;
  for (const InlineSpan &span : spans) {
    QString rest = span.text;
    while (rest.size() > room) {
      // The room is 0 when the previous span filled the chunk exactly, and the cut is also 0 when
      // one character is left but a surrogate pair comes next. In both cases the text moves whole
      // to a new chunk.
      const qsizetype cut = room > 0 ? cutPosition(rest, room) : 0;
      if (cut > 0) {
        chunks.back().push_back({rest.left(cut), span.bold});
        rest = rest.mid(cut);
      }
      chunks.emplace_back();
      room = maxChars;
    }
    if (!rest.isEmpty()) {
      room -= rest.size();
      chunks.back().push_back({std::move(rest), span.bold});
    }
  }
  if (chunks.size() > 1 && chunks.back().empty()) chunks.pop_back();
  return chunks;
}

namespace {

// What one paragraph of the view lays out at most. Laying out a single paragraph of a megabyte took
// seconds: a longer line is shown as several paragraphs one below the other, cut at a blank where one is near.
constexpr qsizetype kMaxBodyParagraphChars = 2000;

// The fixed parts of the rows.
constexpr int kBodyNumberColumn = 26;
// These two sums must agree with the ellipse drawn in paintEvent: 7 down, 5 across, then 8 of
// space before the text or the emoji.
constexpr int kBodyDotColumn = 5 + 8;  // the dot and the space to its right
constexpr int kBodyDotHeight = 7 + 5;  // the space above the dot and the dot
constexpr int kBodyEmojiColumn = 24;
constexpr int kBodyEmojiGap = 2;
constexpr int kBodyHeadingFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

// Laid-out paragraphs kept for painting and hit tests; the others keep only their height.
constexpr size_t kBodyKeptLayouts = 256;
// The paragraphs not on screen are measured in the background, in slices of at most this long.
constexpr qint64 kBodyMeasureSliceNs = 4'000'000;

// East Asian wide and full-width characters, an em each.
bool isWideBodyCharacter(char16_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6);
}

// A quick guess at the width of a text in one font, for the height of a paragraph not laid out yet.
struct BodyAdvanceGuess {
  // Measures each printable ASCII character once, and one ideograph as the em for wide characters.
  // Later guesses are then table lookups and additions, without any text shaping.
  explicit BodyAdvanceGuess(const QFont &font) {
    const QFontMetricsF metrics(font);
    for (char16_t c = 32; c < 127; ++c) ascii[c] = metrics.horizontalAdvance(QChar(c));
    em = metrics.horizontalAdvance(QChar(0x4E2D));
    other = metrics.averageCharWidth();
    lineHeight = qCeil(metrics.height());
  }

  // Control characters below 32 add nothing, as their table entries stay 0. A surrogate pair
  // counts as one em, taken at its high half.
  qreal of(const QString &text) const {
    qreal width = 0;
    for (const QChar c : text) {
      const char16_t u = c.unicode();
      if (u < 127)
        width += ascii[u];
      else if (c.isLowSurrogate())
        continue;  // counted with its high half
      else if (c.isHighSurrogate() || isWideBodyCharacter(u))
        width += em;
      else
        width += other;
    }
    return width;
  }

  std::array<qreal, 127> ascii{};
  qreal em = 0;
  qreal other = 0;
  int lineHeight = 0;
};

// A paragraph of a line's text: all of a short line, or one piece of a long one.
struct BodyParagraph {
  QString text;                             // the markup's other line breaks as line separators
  QList<QTextLayout::FormatRange> formats;  // the bold runs
  int row = 0;
  qreal advance = 0;   // the guessed width on one line
  int separators = 0;  // forced line breaks inside it
  int top = 0;         // from the top of its row
  int height = 0;
  bool measured = false;                // height is the laid-out one at the view's width
  std::unique_ptr<QTextLayout> layout;  // when kept for painting
  int layoutWidth = -1;
  quint64 used = 0;
};

// One non-blank line of the body. Its text is the run of paragraphs from first to first + count -
// 1, and top excludes the space above.
struct BodyRow {
  BodyLine::Kind kind = BodyLine::Kind::plain;
  QString marker;  // the number or the emoji
  int markerHeight = 0;
  int textX = 0;
  int above = 0;  // the space above it, blank lines' gaps included
  int below = 0;
  int first = 0;  // its paragraphs
  int count = 0;
  int top = 0;
  int height = 0;
};

// The text a line break of the markup leaves inside a line shows as a line break, as rich text shows it.
QString withBodyLineSeparators(QString text) {
  // Each replacement is one character for one, so format ranges computed before the call still fit
  // the text.
  for (QChar &c : text) {
    if (c == QLatin1Char('\r') || c == QChar(QChar::ParagraphSeparator)) c = QChar(QChar::LineSeparator);
  }
  return text;
}

// Breaks the text into lines of the given width, stacks them from y = 0 and returns the rounded
// height. It can be run again on the same layout when the width changes.
int layOutBodyParagraph(QTextLayout &layout, int width) {
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return qRound(y);
}

QFont bodyBoldFont(QFont font) {
  font.setWeight(QFont::Bold);
  return font;
}

}  // namespace

// The rows and paragraphs are built once and their number and order never change afterwards. That
// lets the rest refer to them by index, in the list of kept layouts and in the selection.
struct MessageBodyView::Private {
  Private(const QString &body, const TextStyle &base, const QColor &accentColor)
      : color(base.color),
        accent(accentColor),
        font(base.font()),
        boldFont(bodyBoldFont(font)),
        plainGuess(font),
        boldGuess(boldFont) {
    const QFontMetrics plainMetrics(font);
    const QFontMetrics boldMetrics(boldFont);
    // A marker is one line of plain text, as tall as that line: every marker of ASCII characters alike, as
    // one font draws them all.
    QHash<QString, int> markerHeights;
    // The first letter of the key tells the two fonts apart and is cut off again before measuring.
    // The fonts are recognised by address, so callers must pass plainMetrics or boldMetrics
    // themselves. The markers "1. " and "23. " share one entry, so a long numbered list is
    // measured once.
    const auto markerHeight = [&](const QFontMetrics &metrics, const QString &text) {
      const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 127; });
      const QString key = (&metrics == &plainMetrics ? QStringLiteral("p") : QStringLiteral("b")) +
                          (ascii ? QStringLiteral("0. ") : text);
      auto it = markerHeights.constFind(key);
      if (it == markerHeights.constEnd())
        it = markerHeights.insert(key,
                                  metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, key.mid(1)).height());
      return *it;
    };
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(accent);
    const std::vector<BodyLine> lines = parseMessageBody(body);
    rows.reserve(lines.size());
    paragraphs.reserve(lines.size());
    int gap = 0;
    for (const BodyLine &line : lines) {
      // Blank lines make no row; their space collects here for the next one. Two blank lines
      // before a plain line give it 10 + 10 + 2 = 22 above, and the previous row's space below is
      // added separately in place().
      gap += line.spaceAbove;
      if (line.kind == BodyLine::Kind::blank) continue;  // the gap above is all of it
      BodyRow row;
      row.kind = line.kind;
      row.above = gap;
      row.below = line.spaceBelow;
      gap = 0;
      switch (line.kind) {
        case BodyLine::Kind::numbered:
          row.marker = line.marker;
          row.markerHeight = markerHeight(boldMetrics, line.marker);
          row.textX = kBodyNumberColumn;
          break;
        case BodyLine::Kind::bullet:
          row.textX = kBodyDotColumn;
          row.markerHeight = kBodyDotHeight;
          if (!line.marker.isEmpty()) {
            row.marker = line.marker;
            row.markerHeight = std::max(row.markerHeight, markerHeight(plainMetrics, line.marker));
            row.textX += kBodyEmojiColumn + kBodyEmojiGap;
          }
          break;
        default:
          break;
      }
      const bool heading = line.kind == BodyLine::Kind::heading;
      // A heading skips the bold pattern, so asterisks inside it are shown as typed.
      const std::vector<InlineSpan> spans =
          heading ? std::vector<InlineSpan>{{line.text, false}} : messageInlineSpans(line.text);
      // Chunking returns at least one piece even for empty text, so each row owns at least one
      // paragraph. positionAt relies on that when it starts from the row's first.
      row.first = int(paragraphs.size());
      for (const std::vector<InlineSpan> &piece : chunkInlineSpans(spans, kMaxBodyParagraphChars)) {
        BodyParagraph paragraph;
        paragraph.row = int(rows.size());
        for (const InlineSpan &span : piece) {
          // The range starts at the text's length so far, so it must be recorded before the span
          // is appended.
          if (span.bold && !heading)
            paragraph.formats.push_back({int(paragraph.text.size()), int(span.text.size()), bold});
          paragraph.text += span.text;
        }
        if (!heading) paragraph.text = withBodyLineSeparators(std::move(paragraph.text));
        paragraph.separators = int(paragraph.text.count(QChar(QChar::LineSeparator)));
        paragraph.advance = (heading ? boldGuess : plainGuess).of(paragraph.text);
        paragraphs.push_back(std::move(paragraph));
      }
      row.count = int(paragraphs.size()) - row.first;
      rows.push_back(std::move(row));
    }
    // With nothing but blank lines there are no rows, and this gap is the view's whole height.
    trailing = gap;
  }

  // A view narrower than the marker column would give zero or less, and guessedHeight divides by
  // this.
  int textWidth(const BodyRow &row, int viewWidth) const { return std::max(1, viewWidth - row.textX); }

  // An advance of 950 in a width of 300 makes 4 lines; one forced break makes it 5, and at a line
  // height of 20 the guess is 100. Empty text still counts as one line.
  int guessedHeight(const BodyParagraph &paragraph, int viewWidth) const {
    const BodyRow &row = rows[size_t(paragraph.row)];
    const BodyAdvanceGuess &guess = row.kind == BodyLine::Kind::heading ? boldGuess : plainGuess;
    const int lines = std::max(1, qCeil(paragraph.advance / textWidth(row, viewWidth))) + paragraph.separators;
    return lines * guess.lineHeight;
  }

  bool isHeading(const BodyParagraph &paragraph) const {
    return rows[size_t(paragraph.row)].kind == BodyLine::Kind::heading;
  }

  // A heading is plain text drawn as a wrapped label draws it, and is not selectable.
  int headingHeight(const BodyParagraph &paragraph) const {
    // Uses the stored width, so setWidth must have run first.
    return QFontMetrics(boldFont)
        .boundingRect(QRect(0, 0, textWidth(rows[size_t(paragraph.row)], width), 2000),
                      Qt::AlignLeft | Qt::TextWordWrap, paragraph.text)
        .height();
  }

  // The caller takes ownership. Caching keeps the shaped glyphs after layout ends, which makes
  // repeated drawing of a kept layout cheaper.
  QTextLayout *newLayout(const BodyParagraph &paragraph) const {
    auto *layout = new QTextLayout(paragraph.text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout->setTextOption(option);
    layout->setFormats(paragraph.formats);
    layout->setCacheEnabled(true);
    return layout;
  }

  // The flag is raised only by a real difference, so a correct guess costs no new placement. After
  // a change, place() has to run before the rows' positions are right again.
  void setHeight(BodyParagraph &paragraph, int height) {
    paragraph.measured = true;
    if (paragraph.height != height) {
      paragraph.height = height;
      heightsChanged = true;
    }
  }

  // The paragraph laid out at the view's width, kept for painting while it is among the recently used; a
  // heading only measured.
  QTextLayout *laidOut(int index) {
    BodyParagraph &paragraph = paragraphs[size_t(index)];
    // Callers take the null returned for a heading as the sign to draw it with the painter, or to
    // give it no text offset.
    if (isHeading(paragraph)) {
      if (paragraph.layoutWidth != width) {
        setHeight(paragraph, headingHeight(paragraph));
        paragraph.layoutWidth = width;
      }
      return nullptr;
    }
    // An index enters the kept list only when its layout is created, and trimLayouts removes both
    // together, so it never appears there twice. A kept layout survives a change of width and only
    // has its lines broken again.
    if (!paragraph.layout) {
      paragraph.layout.reset(newLayout(paragraph));
      kept.push_back(index);
    }
    paragraph.used = ++useCount;
    if (paragraph.layoutWidth != width) {
      setHeight(paragraph, layOutBodyParagraph(*paragraph.layout, textWidth(rows[size_t(paragraph.row)], width)));
      paragraph.layoutWidth = width;
    }
    return paragraph.layout.get();
  }

  // Drops the least recently used layouts when more than twice the kept number are held.
  void trimLayouts() {
    // Waiting for twice the number avoids a sort on each paint. At 513 held layouts the 257 least
    // recently used go and 256 stay; their paragraphs keep the heights already found.
    if (kept.size() <= 2 * kBodyKeptLayouts) return;
    std::sort(kept.begin(), kept.end(),
              [this](int a, int b) { return paragraphs[size_t(a)].used > paragraphs[size_t(b)].used; });
    for (size_t i = kBodyKeptLayouts; i < kept.size(); ++i) {
      paragraphs[size_t(kept[i])].layout.reset();
      paragraphs[size_t(kept[i])].layoutWidth = -1;
    }
    kept.resize(kBodyKeptLayouts);
  }

  // Measures a paragraph without keeping its layout.
  void measure(BodyParagraph &paragraph) {
    if (paragraph.layoutWidth == width) {
      paragraph.measured = true;
      return;
    }
    if (isHeading(paragraph)) {
      // The index comes from the address, so the argument must be an element of the paragraphs
      // vector and not a copy.
      laidOut(int(&paragraph - paragraphs.data()));
      return;
    }
    // The temporary layout leaves layoutWidth alone, since that field describes the kept layout,
    // which may still be broken at another width.
    std::unique_ptr<QTextLayout> layout(newLayout(paragraph));
    setHeight(paragraph, layOutBodyParagraph(*layout, textWidth(rows[size_t(paragraph.row)], width)));
  }

  // Every paragraph back to its guessed height at a new width.
  void setWidth(int viewWidth) {
    width = viewWidth;
    for (BodyParagraph &paragraph : paragraphs) {
      paragraph.height = guessedHeight(paragraph, width);
      paragraph.measured = false;
    }
    // Starts the background pass over, as the heights it had found belong to the old width.
    nextToMeasure = 0;
    place();
  }

  // The rows one below the other from the heights known now.
  void place() {
    // For example, a first row with 22 above, a 12 high marker, 20 of text and 2 below gets top 22
    // and height 20, and the next row starts counting from 44.
    int y = 0;
    for (BodyRow &row : rows) {
      y += row.above;
      row.top = y;
      int text = 0;
      for (int i = row.first; i < row.first + row.count; ++i) {
        paragraphs[size_t(i)].top = text;
        text += paragraphs[size_t(i)].height;
      }
      row.height = std::max(row.markerHeight, text);
      y += row.height + row.below;
    }
    total = y + trailing;
    heightsChanged = false;
  }

  // Adds up the same parts as place() but stores nothing, so the layout system can ask about
  // widths the view does not have. The result equals the total right after setWidth with that
  // width.
  int guessedTotal(int viewWidth) const {
    int y = trailing;
    for (const BodyRow &row : rows) {
      int text = 0;
      for (int i = row.first; i < row.first + row.count; ++i) text += guessedHeight(paragraphs[size_t(i)], viewWidth);
      y += row.above + std::max(row.markerHeight, text) + row.below;
    }
    return y;
  }

  // The first row whose bottom is below y, or the last row.
  int rowAt(int y) const {
    // Needs at least one row. With rows at 0-20 and 30-50, y = 20 or 25 gives the second row,
    // since a gap belongs to the row under it, and y = 60 gives the last.
    const auto it = std::upper_bound(rows.begin(), rows.end(), y,
                                     [](int value, const BodyRow &row) { return value < row.top + row.height; });
    return it == rows.end() ? int(rows.size()) - 1 : int(it - rows.begin());
  }

  // Calls visit with every paragraph that meets the band [top, bottom).
  template <typename Visit>
  void forEachParagraphIn(int top, int bottom, Visit &&visit) const {
    if (rows.empty()) return;
    // The visitor may change heights, as laidOut does, but must not call place(): the walk reads
    // the rows' positions as it goes.
    for (int r = rowAt(top); r < int(rows.size()) && rows[size_t(r)].top < bottom; ++r) {
      const BodyRow &row = rows[size_t(r)];
      for (int i = row.first; i < row.first + row.count; ++i) {
        const BodyParagraph &paragraph = paragraphs[size_t(i)];
        const int y = row.top + paragraph.top;
        if (y < bottom && y + paragraph.height > top) visit(r, i);
      }
    }
  }

  // Lays out what meets the band; a height that changes moves what follows, so the band is looked at again.
  void layOutBand(int top, int bottom) {
    // When a paragraph turns out shorter than guessed, later ones move up into the band and need
    // laying out too. Four rounds bound the work of one paint, and the positions are consistent
    // after each of them.
    for (int round = 0; round < 4; ++round) {
      forEachParagraphIn(top, bottom, [this](int, int i) { laidOut(i); });
      if (!heightsChanged) break;
      place();
    }
  }

  // The comparison goes by paragraph first and offset second, so the order of the members matters.
  // std::minmax uses it to sort the anchor and the cursor when a selection is dragged upwards.
  struct Position {
    int paragraph = 0;
    int offset = 0;
    auto operator<=>(const Position &) const = default;
  };

  // Lays out the paragraph under the point if needed, hence not const. Points above or below the
  // text go to the first or last row, and a heading yields offset 0.
  Position positionAt(QPoint point) {
    if (paragraphs.empty()) return {};
    const BodyRow &row = rows[size_t(rowAt(point.y()))];
    int index = row.first;
    while (index + 1 < row.first + row.count && row.top + paragraphs[size_t(index + 1)].top <= point.y()) ++index;
    const QTextLayout *layout = laidOut(index);
    if (!layout) return {index, 0};
    const qreal y = point.y() - row.top - paragraphs[size_t(index)].top;
    QTextLine line = layout->lineAt(0);
    // Takes the last line that starts at or above the point, and the first line when none does.
    for (int i = 0; i < layout->lineCount() && layout->lineAt(i).y() <= y; ++i) line = layout->lineAt(i);
    if (!line.isValid()) return {index, 0};
    return {index, line.xToCursor(point.x() - row.textX)};
  }

  // Leaves out headings, markers and blank lines. A line break goes in only where the row changes,
  // so a long line shown as several paragraphs is copied as one line.
  QString selectedText() const {
    const auto [from, to] = std::minmax(anchor, cursor);
    QString text;
    int lastRow = -1;
    for (int i = from.paragraph; i <= to.paragraph && i < int(paragraphs.size()); ++i) {
      const BodyParagraph &paragraph = paragraphs[size_t(i)];
      if (isHeading(paragraph)) continue;
      if (lastRow >= 0 && paragraph.row != lastRow) text += QLatin1Char('\n');
      lastRow = paragraph.row;
      const int start = i == from.paragraph ? from.offset : 0;
      const int end = i == to.paragraph ? to.offset : int(paragraph.text.size());
      text += paragraph.text.mid(start, end - start);
    }
    text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    return text;
  }

  QList<QTextLayout::FormatRange> selectionIn(int index, const QPalette &palette) const {
    const auto [from, to] = std::minmax(anchor, cursor);
    if (from == to || index < from.paragraph || index > to.paragraph || isHeading(paragraphs[size_t(index)])) return {};
    // A paragraph between the two ends is covered whole; the first starts at the selection's start
    // and the last stops at its end. A selection ending at offset 0 of this paragraph highlights
    // nothing in it.
    const int start = index == from.paragraph ? from.offset : 0;
    const int end = index == to.paragraph ? to.offset : int(paragraphs[size_t(index)].text.size());
    if (end <= start) return {};
    QTextCharFormat format;
    format.setBackground(palette.brush(QPalette::Highlight));
    format.setForeground(palette.brush(QPalette::HighlightedText));
    return {QTextLayout::FormatRange{start, end - start, format}};
  }

  QColor color;  // invalid: the view's text colour
  QColor accent;
  QFont font;
  QFont boldFont;
  BodyAdvanceGuess plainGuess;
  BodyAdvanceGuess boldGuess;
  std::vector<BodyRow> rows;
  std::vector<BodyParagraph> paragraphs;
  int trailing = 0;  // the gaps of blank lines at the end
  int width = -1;    // the width the rows are placed at
  int total = 0;
  bool heightsChanged = false;
  // Paragraphs before this index have been passed by the background measuring at the current
  // width.
  size_t nextToMeasure = 0;
  QBasicTimer measuring;
  std::vector<int> kept;
  quint64 useCount = 0;
  // The anchor stays where the selection began and the cursor follows the mouse, so either may
  // come first in the text. Equal positions mean nothing is selected.
  Position anchor;
  Position cursor;
  bool selecting = false;
  // The last width asked about and its guessed height. It is mutable because heightForWidth is
  // const, and -1 stands for no width yet. The text and fonts are fixed, so it never goes stale.
  mutable std::pair<int, int> lastGuess{-1, 0};
};

MessageBodyView::MessageBodyView(const QString &body, const TextStyle &base, const QColor &accent, QWidget *parent)
    : QWidget(parent), d_(std::make_unique<Private>(body, base, accent)) {
  setObjectName(QStringLiteral("message_body"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Without focus on click the copy and select-all keys would not reach the view.
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  // The view paints its text itself; assistive tools read the body as the message wrote it, as they read a
  // label's text.
  setAccessibleName(body);
}

MessageBodyView::~MessageBodyView() = default;

QString MessageBodyView::selectedText() const { return d_->selectedText(); }

void MessageBodyView::selectAll() {
  d_->anchor = {};
  d_->cursor = d_->paragraphs.empty()
                   ? Private::Position{}
                   : Private::Position{int(d_->paragraphs.size()) - 1, int(d_->paragraphs.back().text.size())};
  update();
}

// At the placed width the answer improves as measuring goes on; at another width it is a guess,
// remembered so that repeated questions do not walk all paragraphs again.
int MessageBodyView::heightForWidth(int width) const {
  if (width == d_->width) return d_->total;
  if (d_->lastGuess.first != width) d_->lastGuess = {width, d_->guessedTotal(width)};
  return d_->lastGuess.second;
}

QSize MessageBodyView::sizeHint() const {
  // Room for about 20 average characters beside a bullet with an emoji: at 8 pixels each, 160 + 13
  // + 24 + 2 = 199.
  const int width = QFontMetrics(d_->font).averageCharWidth() * 20 + kBodyDotColumn + kBodyEmojiColumn + kBodyEmojiGap;
  return QSize(width, heightForWidth(width));
}

QSize MessageBodyView::minimumSizeHint() const {
  return QSize(QFontMetrics(d_->font).averageCharWidth() + kBodyNumberColumn, 0);
}

void MessageBodyView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // A change of height alone moves no line breaks, so the placed rows and measured heights are
  // kept.
  if (width() == d_->width) return;
  d_->setWidth(width());
  // A timer of 0 fires once pending events are handled, so measuring does not hold up the resize.
  // For a hidden view, showEvent starts it.
  if (isVisible() && !d_->paragraphs.empty()) d_->measuring.start(0, this);
  if (height() != d_->total) updateGeometry();
}

void MessageBodyView::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A width of -1 means no resize has placed the rows yet; the resize will then start the timer
  // itself.
  if (d_->width >= 0 && d_->nextToMeasure < d_->paragraphs.size()) d_->measuring.start(0, this);
}

void MessageBodyView::timerEvent(QTimerEvent *event) {
  if (event->timerId() != d_->measuring.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  QElapsedTimer clock;
  clock.start();
  // The clock is checked between paragraphs, so a slice can overrun by one of them, which the
  // limit on paragraph length keeps short.
  while (d_->nextToMeasure < d_->paragraphs.size() && clock.nsecsElapsed() < kBodyMeasureSliceNs) {
    BodyParagraph &paragraph = d_->paragraphs[d_->nextToMeasure++];
    if (!paragraph.measured) d_->measure(paragraph);
  }
  if (d_->nextToMeasure >= d_->paragraphs.size()) d_->measuring.stop();
  // The rows are placed once per slice rather than once per paragraph, because placing walks all
  // of them.
  if (d_->heightsChanged) {
    d_->place();
    updateGeometry();
    update();
  }
}

void MessageBodyView::paintEvent(QPaintEvent *event) {
  const QRect area = event->rect();
  // The bottom of a QRect is its last row of pixels, while the band excludes its end, hence the +
  // 1. Laying out comes before drawing so that positions have settled when the first row is
  // painted.
  d_->layOutBand(area.top(), area.bottom() + 1);
  if (height() != d_->total) updateGeometry();

  QPainter painter(this);
  const QColor text = d_->color.isValid() ? d_->color : palette().color(QPalette::WindowText);
  const QColor accent = d_->accent.isValid() ? d_->accent : text;
  const QPalette colours = palette();
  int drawnRow = -1;
  d_->forEachParagraphIn(area.top(), area.bottom() + 1, [&](int r, int i) {
    const BodyRow &row = d_->rows[size_t(r)];
    // A row cut into several paragraphs is visited several times, but its marker is drawn once,
    // even when its first paragraph lies outside the area.
    if (r != drawnRow) {
      drawnRow = r;
      if (row.kind == BodyLine::Kind::numbered) {
        painter.save();
        painter.setFont(d_->boldFont);
        painter.setPen(accent);
        const QRect column(0, row.top, kBodyNumberColumn, row.markerHeight);
        // Clipping keeps a number wider than its 26 pixel column from running into the text.
        painter.setClipRect(column);
        painter.drawText(column, Qt::AlignLeft | Qt::AlignVCenter, row.marker);
        painter.restore();
      } else if (row.kind == BodyLine::Kind::bullet) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(QRectF(0, row.top + 7, 5, 5));
        painter.restore();
        if (!row.marker.isEmpty()) {
          painter.save();
          painter.setFont(d_->font);
          painter.setPen(text);
          const QRect column(kBodyDotColumn, row.top, kBodyEmojiColumn, row.markerHeight);
          painter.setClipRect(column);
          painter.drawText(column, Qt::AlignLeft | Qt::AlignVCenter, row.marker);
          painter.restore();
        }
      }
    }
    const BodyParagraph &paragraph = d_->paragraphs[size_t(i)];
    QTextLayout *layout = d_->laidOut(i);
    if (!layout) {
      painter.setFont(d_->boldFont);
      painter.setPen(accent);
      painter.drawText(QRect(row.textX, row.top + paragraph.top, d_->textWidth(row, d_->width), paragraph.height),
                       kBodyHeadingFlags, paragraph.text);
      return;
    }
    painter.setPen(text);
    layout->draw(&painter, QPointF(row.textX, row.top + paragraph.top), d_->selectionIn(i, colours));
  });
  // Comes after the drawing, since trimming deletes layouts that the loop above may still use.
  d_->trimLayouts();
}

void MessageBodyView::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // Both ends meet at the click, which also clears an earlier selection.
  d_->anchor = d_->cursor = d_->positionAt(event->position().toPoint());
  d_->selecting = true;
  update();
}

void MessageBodyView::mouseMoveEvent(QMouseEvent *event) {
  if (!d_->selecting || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  d_->cursor = d_->positionAt(event->position().toPoint());
  update();
}

void MessageBodyView::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || !d_->selecting) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  d_->selecting = false;
  QClipboard *clipboard = QGuiApplication::clipboard();
  // Platforms with a separate mouse selection, such as X11, get the text as soon as the drag ends.
  // A plain click leaves that clipboard as it was.
  if (clipboard->supportsSelection() && d_->anchor != d_->cursor)
    clipboard->setText(selectedText(), QClipboard::Selection);
}

void MessageBodyView::mouseDoubleClickEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  const Private::Position at = d_->positionAt(event->position().toPoint());
  const QString &text = d_->paragraphs.empty() ? QString() : d_->paragraphs[size_t(at.paragraph)].text;
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
  words.setPosition(at.offset);
  // In "go home", offset 5 steps back to the boundary at 3 and then on to 7, selecting "home".
  // Offset 3 already starts a word and is kept, as stepping back would select the space before it.
  // No earlier boundary gives -1, which is raised to 0.
  const qsizetype start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                              ? at.offset
                              : std::max<qsizetype>(0, words.toPreviousBoundary());
  words.setPosition(start);
  const qsizetype end = words.toNextBoundary();
  d_->anchor = {at.paragraph, int(start)};
  d_->cursor = {at.paragraph, int(end < 0 ? text.size() : end)};
  // The release that ends a double click is then not treated as the end of a drag.
  d_->selecting = false;
  update();
}

void MessageBodyView::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Copy)) {
    // With nothing selected the clipboard keeps its content, yet the key is still accepted so that
    // it does not travel on to a parent widget.
    if (d_->anchor != d_->cursor) QGuiApplication::clipboard()->setText(selectedText());
    event->accept();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    event->accept();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void MessageBodyView::contextMenuEvent(QContextMenuEvent *event) {
  // The menu a selectable label offers, in Qt's own words.
  const auto withShortcut = [](const QString &text, QKeySequence::StandardKey key) {
    if (!QGuiApplication::styleHints()->showShortcutsInContextMenus()) return text;
    return text + QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
  };
  auto *menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup() returns at once, so the actions run later from the event loop and check that the view
  // still exists.
  QPointer<MessageBodyView> self(this);
  QAction *copy = menu->addAction(
      withShortcut(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QKeySequence::Copy), [self] {
        if (self) QGuiApplication::clipboard()->setText(self->selectedText());
      });
  // Decided when the menu opens, whereas the text is read when the action is chosen.
  copy->setEnabled(d_->anchor != d_->cursor);
  menu->addSeparator();
  menu->addAction(
      withShortcut(QCoreApplication::translate("QWidgetTextControl", "Select All"), QKeySequence::SelectAll), [self] {
        if (self) self->selectAll();
      });
  menu->popup(event->globalPos());
}

// The parent owns the returned view; without a parent the caller must delete it.
QWidget *renderMessageBody(const QString &body, const TextStyle &base, const QColor &accent, QWidget *parent) {
  return new MessageBodyView(body, base, accent, parent);
}

}  // namespace ovra
