#include "app/messages/messages/message_body.h"

#include "app/messages/messages/message_body_patterns.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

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

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

QLabel *spansLabel(const QString &text, const QFont &font, const QColor &accent, QWidget *parent)
{
  auto *label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setOpenExternalLinks(false);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  label->setFont(font);
  label->setText(inlineSpansRichText(messageInlineSpans(text), accent));
  label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  label->setObjectName(QStringLiteral("message_body_text"));
  return label;
}

QWidget *rowOf(QWidget *parent, std::initializer_list<QWidget *> parts)
{
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QWidget *part : parts) {
    if (!part)
      continue;
    part->setParent(row);
    layout->addWidget(part, part->objectName() == QStringLiteral("message_body_text") ? 1 : 0, Qt::AlignTop);
  }
  return row;
}

}  // namespace

QWidget *renderMessageBody(const QString &body, const TextStyle &base, const QColor &accent, QWidget *parent)
{
  auto *column = new QWidget(parent);
  column->setObjectName(QStringLiteral("message_body"));
  auto *layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const QFont font = base.font();
  QFont boldFont = font;
  boldFont.setWeight(QFont::Bold);
  const std::vector<BodyLine> lines = parseMessageBody(body);
  for (const BodyLine &line : lines) {
    layout->addSpacing(line.spaceAbove);
    QWidget *item = nullptr;
    switch (line.kind) {
      case BodyLine::Kind::blank:
        continue;  // the gap above is all of it
      case BodyLine::Kind::heading: {
        QLabel *label = plainLabel(line.text, boldFont, column);
        label->setWordWrap(true);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, accent);
        label->setPalette(palette);
        label->setObjectName(QStringLiteral("message_body_heading"));
        item = label;
        break;
      }
      case BodyLine::Kind::bullet: {
        QLabel *emoji = nullptr;
        QWidget *gap = nullptr;
        if (!line.marker.isEmpty()) {
          emoji = plainLabel(line.marker, font, nullptr);
          paintWith(emoji, base.color);
          emoji->setFixedWidth(24);
          emoji->setObjectName(QStringLiteral("message_body_emoji"));
          gap = new QWidget;
          gap->setFixedWidth(2);
        }
        QLabel *text = spansLabel(line.text, font, accent, nullptr);
        paintWith(text, base.color);
        item = rowOf(column, {new BulletDot(accent, nullptr), emoji, gap, text});
        item->setObjectName(QStringLiteral("message_body_bullet"));
        break;
      }
      case BodyLine::Kind::numbered: {
        QLabel *number = plainLabel(line.marker, boldFont, nullptr);
        QPalette palette = number->palette();
        palette.setColor(QPalette::WindowText, accent);
        number->setPalette(palette);
        number->setFixedWidth(26);
        number->setObjectName(QStringLiteral("message_body_number"));
        QLabel *text = spansLabel(line.text, font, accent, nullptr);
        paintWith(text, base.color);
        item = rowOf(column, {number, text});
        item->setObjectName(QStringLiteral("message_body_numbered"));
        break;
      }
      case BodyLine::Kind::plain:
        QLabel *text = spansLabel(line.text, font, accent, column);
        paintWith(text, base.color);
        item = text;
        item->setObjectName(QStringLiteral("message_body_plain"));
        break;
    }
    layout->addWidget(item);
    layout->addSpacing(line.spaceBelow);
  }
  return column;
}

}  // namespace ovra
