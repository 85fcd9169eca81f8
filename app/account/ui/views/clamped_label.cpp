/*
 * Wraps text by hand and shows the wrapped result through a plain QLabel. The full text is kept
 * apart from the shown one, and clamp() derives both the shown lines and the height from it. Size,
 * font and text changes run relayout(), so new text must go through setFullText(): a direct
 * setText() is overwritten by the next relayout.
 */
#include "app/account/ui/views/clamped_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

namespace ovra {

ClampedLabel::ClampedLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent), full_(text), maxLines_(std::max(1, maxLines)) {
  setTextFormat(Qt::PlainText);
  // Line breaks come from clamp() as newlines, so the label's own wrapping has to stay off.
  setWordWrap(false);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  QLabel::setText(text);
}

ClampedLabel::ClampedLabel(const QString &text, int maxLines, const TextStyle &style, ThemeColorPick pick,
                           QWidget *parent)
    : ClampedLabel(text, maxLines, parent) {
  style_ = style;
  pick_ = std::move(pick);
  restyle();
}

void ClampedLabel::restyle() {
  if (style_ && pick_) styleLabel(this, *style_, pick_(themeOf(this)));
}

void ClampedLabel::showEvent(QShowEvent *event) {
  // By now the label sits in its final window, whose theme may differ from the one at
  // construction.
  restyle();
  QLabel::showEvent(event);
}

void ClampedLabel::setFullText(const QString &text) {
  if (text == full_) return;
  full_ = text;
  relayout();
  updateGeometry();
}

QString ClampedLabel::clamp(int width, int *lines) const {
  const QFontMetricsF metrics(font());
  if (width <= 0) {
    *lines = 1;
    return full_;
  }
  QString shown;
  int count = 0;
  // Each paragraph gets its own text layout, and all of them draw on the same line limit.
  const QStringList paragraphs = full_.split(QLatin1Char('\n'));
  for (int p = 0; p < paragraphs.size() && count < maxLines_; ++p) {
    QTextLayout layout(paragraphs[p], font());
    layout.beginLayout();
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width);
      ++count;
      const QString part = paragraphs[p].mid(line.textStart(), line.textLength());
      const bool last = count == maxLines_;
      const bool more = line.textStart() + line.textLength() < paragraphs[p].size() || p + 1 < paragraphs.size();
      if (!shown.isEmpty()) shown += QLatin1Char('\n');
      // The added ellipsis stays when the rest fits but another paragraph follows: "a\nb\nc" on
      // two lines becomes "a\nb…". A longer rest is cut by elidedText().
      if (last && more) {
        shown += metrics.elidedText(paragraphs[p].mid(line.textStart()).simplified() + QStringLiteral("…"),
                                    Qt::ElideRight, width);
        break;
      }
      shown += part.endsWith(QLatin1Char(' ')) ? part.chopped(1) : part;
      if (last) break;
    }
    layout.endLayout();
  }
  *lines = std::max(1, count);
  return shown;
}

int ClampedLabel::heightForWidth(int width) const {
  int lines = 1;
  const QMargins m = contentsMargins();
  clamp(width - m.left() - m.right(), &lines);
  return static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * lines)) + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  const QMargins m = contentsMargins();
  qreal widest = 0;
  for (const QString &line : full_.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  // Measured on the full text, so clamping does not shrink the hint. The extra pixel guards
  // against wrapping from rounding.
  const int width = static_cast<int>(std::ceil(widest)) + m.left() + m.right() + 1;
  return QSize(width, heightForWidth(width));
}

// One line and 24 pixels of width are enough, which lets a layout squeeze the label instead of
// growing the window.
QSize ClampedLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(24 + m.left() + m.right(),
               static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing())) + m.top() + m.bottom());
}

void ClampedLabel::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  relayout();
}

void ClampedLabel::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::ParentChange) restyle();
  if (event->type() == QEvent::FontChange) {
    relayout();
    updateGeometry();
  }
}

void ClampedLabel::relayout() {
  int lines = 1;
  const QMargins m = contentsMargins();
  const QString shown = clamp(width() - m.left() - m.right(), &lines);
  if (shown != text()) QLabel::setText(shown);
}

}  // namespace ovra
