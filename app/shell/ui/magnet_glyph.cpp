/*
 * Draws a magnet from proportions of a given size: a stroked U, then two filled dots above its
 * arms in the same colour. The widget holds a painter object for the colour and hands it a square
 * of the requested side on each paint.
 */
#include "app/shell/ui/magnet_glyph.h"

#include <QPainter>

#include <cmath>

namespace ovra {

// At 24 x 24 the arms stand at x = 18 and x = 6, running from y = 7.68 to 14.4, and the half
// circle of radius 6 reaches down to y = 20.4.
QPainterPath MagnetGlyphPainter::uPath(const QSizeF &size) {
  const qreal w = size.width();
  const qreal h = size.height();
  const qreal r = 0.25 * w;
  const QPointF centre(0.5 * w, 0.6 * h);
  QPainterPath path;
  path.moveTo(0.75 * w, 0.32 * h);
  path.lineTo(0.75 * w, 0.6 * h);
  // From the rightmost point down through the lowest point to the leftmost one: on screen that is
  // clockwise, which Qt counts as a negative sweep.
  path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 0, -180);
  path.lineTo(0.25 * w, 0.32 * h);
  return path;
}

void MagnetGlyphPainter::paint(QPainter &painter, const QSizeF &size) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(color_, strokeWidth(size), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(uPath(size));
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  const qreal r = poleRadius(size);
  painter.drawEllipse(leftPole(size), r, r);
  painter.drawEllipse(rightPole(size), r, r);
  painter.restore();
}

MagnetGlyph::MagnetGlyph(qreal side, const QColor &color, QWidget *parent)
    : QWidget(parent), side_(side), painter_(color) {
  // A fractional side is rounded up so nothing is cut off: 22.5 gives a 23 px widget, and
  // paintEvent shifts the glyph by 0.25 px to centre it.
  const int s = int(std::ceil(side));
  setFixedSize(s, s);
}

void MagnetGlyph::setColor(const QColor &color) {
  MagnetGlyphPainter next(color);
  const bool repaint = next.shouldRepaint(painter_);
  painter_ = next;
  if (repaint) update();
}

void MagnetGlyph::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.translate((width() - side_) / 2, (height() - side_) / 2);
  painter_.paint(p, QSizeF(side_, side_));
}

}  // namespace ovra
