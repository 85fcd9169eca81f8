/*
 * Sizes and paints a small rounded label through static functions that the widget itself also
 * uses, so a pill painted by an item delegate gets the same measurements and colours.
 */
#include "app/shell/ui/status_pill.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/shell/ui/kit_support.h"

namespace ovra {

namespace status_pill_detail {
constexpr qreal kPadH = 8;
constexpr qreal kPadV = 2;
}  // namespace status_pill_detail

StatusPill::StatusPill(const QString &text, const QColor &color, QWidget *parent)
    : QWidget(parent), text_(text), color_(color) {
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusPill::setText(const QString &text) {
  if (text == text_) return;
  text_ = text;
  // The size hint depends on the text, so the layout must ask again; a colour change needs just a
  // repaint.
  updateGeometry();
  update();
}

void StatusPill::setColor(const QColor &color) {
  color_ = color;
  update();
}

QColor StatusPill::backgroundColor() const { return withOpacity(color(), backgroundOpacity(themeOf(this))); }

TextStyle StatusPill::textStyle(const AppTheme &theme) { return theme.text.labelSmall.withWeight(700).withSize(11); }

QSize StatusPill::sizeFor(const QString &text, const AppTheme &theme) {
  const TextStyle s = textStyle(theme);
  // Rounded up to avoid clipping: 11 px text with line height 1.45 needs 15.95 + 4, so 20 px.
  return QSize(int(std::ceil(textWidth(text, s) + 2 * status_pill_detail::kPadH)),
               int(std::ceil(s.lineHeightPx() + 2 * status_pill_detail::kPadV)));
}

void StatusPill::paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &color,
                       const AppTheme &theme) {
  // The painter may belong to a delegate, so its state is put back afterwards.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
  painter.fillPath(path, withOpacity(color, backgroundOpacity(theme)));
  drawElidedText(painter, rect.adjusted(status_pill_detail::kPadH, 0, -status_pill_detail::kPadH, 0), text,
                 textStyle(theme), color);
  painter.restore();
}

QSize StatusPill::sizeHint() const { return sizeFor(text_, themeOf(this)); }

QSize StatusPill::minimumSizeHint() const {
  const QSize full = sizeHint();
  // Lets a layout squeeze a long pill to twice its height, where the text is elided; a shorter
  // pill keeps its full width.
  return QSize(std::min(full.width(), full.height() * 2), full.height());
}

void StatusPill::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // Calls the virtual color(), so a subclass can supply another colour.
  paint(p, QRectF(rect()), text_, color(), themeOf(this));
}

}  // namespace ovra
