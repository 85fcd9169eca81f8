#pragma once

// The app's one hand-drawn glyph: a magnet (a U with two pole dots), shown by file tiles without a media type.

#include <QColor>
#include <QPainterPath>
#include <QWidget>

class QPainter;

namespace ovra {

class MagnetGlyphPainter {
 public:
  explicit MagnetGlyphPainter(const QColor &color) : color_(color) {}

  const QColor &color() const { return color_; }
  void paint(QPainter &painter, const QSizeF &size) const;
  // Only a new colour needs a repaint.
  bool shouldRepaint(const MagnetGlyphPainter &old) const { return old.color_ != color_; }

  // The geometry, exposed so its proportions can be checked.
  static QPainterPath uPath(const QSizeF &size);
  static qreal strokeWidth(const QSizeF &size) { return 0.13 * size.width(); }
  static qreal poleRadius(const QSizeF &size) { return 0.68 * 0.13 * size.width(); }
  static QPointF leftPole(const QSizeF &size) { return {0.25 * size.width(), 0.17 * size.height()}; }
  static QPointF rightPole(const QSizeF &size) { return {0.75 * size.width(), 0.17 * size.height()}; }

 private:
  QColor color_;
};

class MagnetGlyph : public QWidget {
  Q_OBJECT
 public:
  MagnetGlyph(qreal side, const QColor &color, QWidget *parent = nullptr);
  void setColor(const QColor &color);
  const MagnetGlyphPainter &painter() const { return painter_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  qreal side_;
  MagnetGlyphPainter painter_;
};

}  // namespace ovra
