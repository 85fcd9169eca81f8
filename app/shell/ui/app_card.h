#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

#include "app/shell/ui/theme.h"

class QPainter;

namespace ovra {

// What a card-like box paints: fill, a 1-px border, rounded corners and an optional shadow.
struct BoxDecoration {
  QColor color;
  QColor border;
  qreal borderWidth = 1;
  qreal radius = 0;
  std::optional<BoxShadow> shadow;
};

// The shared plain card for pages that draw a card themselves: surface, 1-px border, radius 20, soft shadow.
BoxDecoration appCardDecoration(const AppTheme &theme);
// Fill and border only; shadows belong to the widget (applyShadow) so they may reach past its edge.
void paintBoxDecoration(QPainter &painter, const QRectF &rect, const BoxDecoration &decoration);

// A card around one child: margin outside, then the decorated box, then the padding.
class AppCard : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QMargins padding{16, 16, 16, 16};
    std::optional<QMargins> margin;
    qreal radius = 18;
    bool elevated = false;
    std::optional<QColor> color;
  };

  explicit AppCard(QWidget *child, QWidget *parent = nullptr);
  AppCard(QWidget *child, Options options, QWidget *parent = nullptr);

  QWidget *child() const { return child_; }
  const Options &options() const { return options_; }
  void setElevated(bool elevated);
  void setColor(std::optional<QColor> color);
  BoxDecoration decoration() const;
  QRectF boxRect() const;

 protected:
  void paintEvent(QPaintEvent *) override;
  void changeEvent(QEvent *event) override;

 private:
  void applyLayout();

  QWidget *child_;
  Options options_;
};

}  // namespace ovra
