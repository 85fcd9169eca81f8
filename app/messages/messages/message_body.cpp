#include "app/messages/messages/message_body.h"

#include "app/messages/messages/message_body_patterns.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

namespace ovra {

namespace mp = message_patterns;

std::vector<InlineSpan> messageInlineSpans(const QString &text)
{
  std::vector<InlineSpan> spans;
  qsizetype at = 0;
  QRegularExpressionMatchIterator it = mp::bold().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    if (match.capturedStart(0) > at)
      spans.push_back({text.mid(at, match.capturedStart(0) - at), false});
    spans.push_back({match.captured(1), true});
    at = match.capturedEnd(0);
  }
  if (at < text.size())
    spans.push_back({text.mid(at), false});
  return spans;
}

QString inlineSpansRichText(const std::vector<InlineSpan> &spans, const QColor &accent)
{
  QString html;
  for (const InlineSpan &span : spans) {
    const QString escaped = span.text.toHtmlEscaped();
    if (span.bold)
      html += QStringLiteral("<span style=\"font-weight:700; color:%1\">%2</span>").arg(accent.name(), escaped);
    else
      html += escaped;
  }
  // Blanks keep their width, as in the plain text the service wrote.
  return QStringLiteral("<span style=\"white-space:pre-wrap\">") + html + QStringLiteral("</span>");
}

QString stripBoldMarkers(const QString &text)
{
  QString out = text;
  out.remove(QStringLiteral("**"));
  return out;
}

std::vector<BodyLine> parseMessageBody(const QString &body)
{
  std::vector<BodyLine> lines;
  for (const QString &raw : body.split(QLatin1Char('\n'))) {
    const QString line = mp::trimEcma(raw);
    BodyLine out;
    if (line.isEmpty()) {
      out.kind = BodyLine::Kind::blank;
      out.spaceAbove = 10;
    } else if (const QRegularExpressionMatch m = mp::heading().match(line); m.hasMatch()) {
      out.kind = BodyLine::Kind::heading;
      out.text = m.captured(1);
      out.spaceAbove = lines.empty() ? 0 : 10;
      out.spaceBelow = 2;
    } else if (const QRegularExpressionMatch b = mp::bullet().match(line); b.hasMatch()) {
      out.kind = BodyLine::Kind::bullet;
      out.text = b.captured(1);
      if (const QRegularExpressionMatch e = mp::leadingEmoji().match(out.text); e.hasMatch()) {
        out.marker = e.captured(1);
        out.text = out.text.mid(e.capturedEnd(0));
      }
      out.spaceAbove = out.spaceBelow = 2;
    } else if (const QRegularExpressionMatch n = mp::numbered().match(line); n.hasMatch()) {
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

// The bullet's filled circle: 5 × 5 in the accent colour, 7 below the row's top.
class BulletDot : public QWidget {
 public:
  BulletDot(const QColor &color, QWidget *parent) : QWidget(parent), color_(color)
  {
    setFixedSize(5 + 8, 7 + 5);
    setObjectName(QStringLiteral("message_body_bullet_dot"));
  }

 protected:
  void paintEvent(QPaintEvent *) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(0, 7, 5, 5));
  }

 private:
  QColor color_;
};

void paintWith(QLabel *label, const QColor &color)
{
  if (!color.isValid())
    return;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// A word-wrapped label whose height comes from its width alone. QLabel works out the size hints of a
// wrapped text by laying it out at trial widths, the minimum one at width 0, one character a line: for a
// long text that is most of the time a page takes to show. The column gives every label its width and
// asks the height for it, so the hints need no layout at all.
class WrappedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  QSize sizeHint() const override { return QSize(fontMetrics().averageCharWidth() * 20, fontMetrics().lineSpacing()); }
  QSize minimumSizeHint() const override { return QSize(fontMetrics().averageCharWidth(), fontMetrics().lineSpacing()); }
};

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

QLabel *spansLabel(const std::vector<InlineSpan> &spans, const QFont &font, const QColor &accent, QWidget *parent)
{
  auto *label = new WrappedLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setOpenExternalLinks(false);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  label->setFont(font);
  label->setText(inlineSpansRichText(spans, accent));
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  label->setObjectName(QStringLiteral("message_body_text"));
  return label;
}

// A row of parts laid out left to right, aligned at the top; the text part takes the rest of the width.
// The parts are made with the row as their parent, so none has to move.
QWidget *rowOf(QWidget *parent, const std::function<std::vector<QWidget *>(QWidget *row)> &makeParts)
{
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QWidget *part : makeParts(row)) {
    if (!part)
      continue;
    layout->addWidget(part, part->objectName() == QStringLiteral("message_body_text") ? 1 : 0, Qt::AlignTop);
  }
  return row;
}

// What one label lays out at most. A label lays its whole text out again for every width it is asked
// about, several times while a page settles, and a single paragraph of a megabyte took seconds: a longer
// line is shown as several labels one below the other, cut at a blank where one is near.
constexpr qsizetype kMaxLabelChars = 2000;

// Where to cut a run that must end within `limit` characters: after the last blank in its second half,
// else at the limit, never between the two halves of a surrogate pair.
qsizetype cutPosition(const QString &text, qsizetype limit)
{
  for (qsizetype i = limit; i > limit / 2; --i) {
    if (text[i - 1].isSpace())
      return i;
  }
  if (text[limit - 1].isHighSurrogate() && limit < text.size() && text[limit].isLowSurrogate())
    return limit - 1;
  return limit;
}

}  // namespace

std::vector<std::vector<InlineSpan>> chunkInlineSpans(const std::vector<InlineSpan> &spans, qsizetype maxChars)
{
  std::vector<std::vector<InlineSpan>> chunks(1);
  qsizetype room = maxChars;
  for (const InlineSpan &span : spans) {
    QString rest = span.text;
    while (rest.size() > room) {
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
  if (chunks.size() > 1 && chunks.back().empty())
    chunks.pop_back();
  return chunks;
}

namespace {

// The column of a body; a line longer than one label should lay out becomes a stack of labels.
class MessageBodyColumn : public QWidget {
 public:
  MessageBodyColumn(const std::vector<BodyLine> &lines, const TextStyle &base, const QColor &accent, QWidget *parent)
      : QWidget(parent), color_(base.color), accent_(accent), font_(base.font())
  {
    setObjectName(QStringLiteral("message_body"));
    boldFont_ = font_;
    boldFont_.setWeight(QFont::Bold);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    for (const BodyLine &line : lines) {
      layout_->addSpacing(line.spaceAbove);
      if (line.kind == BodyLine::Kind::blank)
        continue;  // the gap above is all of it
      layout_->addWidget(lineWidget(line));
      layout_->addSpacing(line.spaceBelow);
    }
  }

 private:
  // One label of a line's text: plain and bold for a heading, bold runs in the accent colour otherwise.
  QLabel *pieceLabel(BodyLine::Kind kind, const std::vector<InlineSpan> &piece, QWidget *parent) const
  {
    if (kind == BodyLine::Kind::heading) {
      QLabel *label = new WrappedLabel(piece.empty() ? QString() : piece.front().text, parent);
      label->setTextFormat(Qt::PlainText);
      label->setFont(boldFont_);
      label->setWordWrap(true);
      paintWith(label, accent_);
      return label;
    }
    QLabel *label = spansLabel(piece, font_, accent_, parent);
    paintWith(label, color_);
    return label;
  }

  // The line's text: one label, or a stack of labels when it is longer than one should lay out.
  QWidget *textOf(const BodyLine &line, const char *objectName, QWidget *parent) const
  {
    const std::vector<InlineSpan> spans =
        line.kind == BodyLine::Kind::heading ? std::vector<InlineSpan>{{line.text, false}} : messageInlineSpans(line.text);
    const std::vector<std::vector<InlineSpan>> pieces = chunkInlineSpans(spans, kMaxLabelChars);
    if (pieces.size() == 1) {
      QLabel *label = pieceLabel(line.kind, pieces.front(), parent);
      label->setObjectName(QString::fromLatin1(objectName));
      return label;
    }
    auto *stack = new QWidget(parent);
    stack->setObjectName(QString::fromLatin1(objectName));
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const std::vector<InlineSpan> &piece : pieces)
      layout->addWidget(pieceLabel(line.kind, piece, stack));
    return stack;
  }

  QWidget *lineWidget(const BodyLine &line)
  {
    QWidget *item = nullptr;
    switch (line.kind) {
      case BodyLine::Kind::blank:
        break;
      case BodyLine::Kind::heading:
        item = textOf(line, "message_body_heading", this);
        break;
      case BodyLine::Kind::bullet:
        item = rowOf(this, [this, &line](QWidget *row) {
          std::vector<QWidget *> parts{new BulletDot(accent_, row)};
          if (!line.marker.isEmpty()) {
            QLabel *emoji = plainLabel(line.marker, font_, row);
            paintWith(emoji, color_);
            emoji->setFixedWidth(24);
            emoji->setObjectName(QStringLiteral("message_body_emoji"));
            auto *gap = new QWidget(row);
            gap->setFixedWidth(2);
            parts.push_back(emoji);
            parts.push_back(gap);
          }
          parts.push_back(textOf(line, "message_body_text", row));
          return parts;
        });
        item->setObjectName(QStringLiteral("message_body_bullet"));
        break;
      case BodyLine::Kind::numbered:
        item = rowOf(this, [this, &line](QWidget *row) {
          QLabel *number = plainLabel(line.marker, boldFont_, row);
          paintWith(number, accent_);
          number->setFixedWidth(26);
          number->setObjectName(QStringLiteral("message_body_number"));
          return std::vector<QWidget *>{number, textOf(line, "message_body_text", row)};
        });
        item->setObjectName(QStringLiteral("message_body_numbered"));
        break;
      case BodyLine::Kind::plain:
        item = textOf(line, "message_body_plain", this);
        break;
    }
    return item;
  }

  QColor color_;
  QColor accent_;
  QFont font_;
  QFont boldFont_;
  QVBoxLayout *layout_ = nullptr;
};

}  // namespace

QWidget *renderMessageBody(const QString &body, const TextStyle &base, const QColor &accent, QWidget *parent)
{
  return new MessageBodyColumn(parseMessageBody(body), base, accent, parent);
}

}  // namespace ovra
