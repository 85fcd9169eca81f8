#pragma once
// The small rounded state labels that rows share across pages.

#include <QColor>
#include <QWidget>

#include "app/shell/ui/tones.h"

namespace ovra {

// A fully rounded one-line label (bold, small, elided) in one colour over that colour at 20 % opacity in
// the dark theme and 9 % in the light theme.
class StatusPill : public QWidget {
  Q_OBJECT
 public:
  StatusPill(const QString &text, const QColor &color, QWidget *parent = nullptr);

  void setText(const QString &text);
  void setColor(const QColor &color);
  QString text() const { return text_; }
  virtual QColor color() const { return color_; }
  QColor backgroundColor() const;

  static qreal backgroundOpacity(const AppTheme &theme) { return theme.isDark() ? 0.20 : 0.09; }
  static TextStyle textStyle(const AppTheme &theme);
  // What a pill with this text needs, for views that paint pills themselves.
  static QSize sizeFor(const QString &text, const AppTheme &theme);
  // Paints a pill into rect; shared with item delegates so a painted row looks like the widget.
  static void paint(QPainter &painter, const QRectF &rect, const QString &text, const QColor &color,
                    const AppTheme &theme);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace ovra
