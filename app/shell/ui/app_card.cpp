/*
 * Paints a rounded, bordered box around one child. Fill and border are worked out from the options
 * and the theme at each paint, so a new colour needs just a repaint. The layout margins and the
 * shadow are set on the widget instead, so changes that touch them go through applyLayout().
 */
#include "app/shell/ui/app_card.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/shell/ui/kit_support.h"

namespace ovra {

BoxDecoration appCardDecoration(const AppTheme &theme) {
  BoxDecoration d;
  d.color = theme.colors.surface;
  d.border = theme.kit.cardBorder;
  d.radius = ThemeMetrics::plainCardRadius;
  d.shadow = theme.kit.plainCardShadow;
  return d;
}

void paintBoxDecoration(QPainter &painter, const QRectF &rect, const BoxDecoration &decoration) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen straddles its path, so the path moves in by half the width to keep the stroke inside
  // rect. Width 1 and radius 18 give a path radius of 17.5 and an outer edge of 18; the clamp
  // below stops a radius of 0 from turning negative.
  const qreal half = decoration.borderWidth / 2;
  const QRectF r = rect.adjusted(half, half, -half, -half);
  painter.setBrush(decoration.color);
  if (decoration.borderWidth > 0 && decoration.border.isValid())
    painter.setPen(QPen(decoration.border, decoration.borderWidth));
  else
    painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(r, std::max<qreal>(0, decoration.radius - half),
                          std::max<qreal>(0, decoration.radius - half));
  painter.restore();
}

AppCard::AppCard(QWidget *child, QWidget *parent) : AppCard(child, Options{}, parent) {}

AppCard::AppCard(QWidget *child, Options options, QWidget *parent)
    : QWidget(parent), child_(child), options_(std::move(options)) {
  auto *layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
  applyLayout();
}

void AppCard::applyLayout() {
  const QMargins m = options_.margin.value_or(QMargins());
  // Margin 8 and padding 16 put the child 24 from the widget's edge, while boxRect() takes off the
  // margin alone.
  layout()->setContentsMargins(m + options_.padding);
  applyShadow(this, options_.elevated ? std::optional<BoxShadow>(themeOf(this).kit.raisedCardShadow) : std::nullopt);
}

void AppCard::setElevated(bool elevated) {
  options_.elevated = elevated;
  applyLayout();
  update();
}

void AppCard::setColor(std::optional<QColor> color) {
  options_.color = std::move(color);
  update();
}

BoxDecoration AppCard::decoration() const {
  const AppTheme &theme = themeOf(this);
  BoxDecoration d;
  d.color = options_.color.value_or(theme.kit.cardSurface);
  d.border = theme.kit.cardBorder;
  d.radius = options_.radius;
  if (options_.elevated) d.shadow = theme.kit.raisedCardShadow;
  return d;
}

QRectF AppCard::boxRect() const { return QRectF(rect()).marginsRemoved(options_.margin.value_or(QMargins())); }

void AppCard::paintEvent(QPaintEvent *) {
  QPainter p(this);
  paintBoxDecoration(p, boxRect(), decoration());
}

void AppCard::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // The shadow was set from the theme looked up under the old parent, so it is set again; painting
  // looks the theme up by itself.
  if (event->type() == QEvent::ParentChange) applyLayout();
}

}  // namespace ovra
