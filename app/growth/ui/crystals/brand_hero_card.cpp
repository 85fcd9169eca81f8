/*
 * Paints rounded panels behind a child laid out inside a padding, with the colours chosen at each
 * paint. The setters only store a choice and ask for a repaint; BrandHeroCard sets none, so it
 * gets the default brand gradient, and adds a shadow.
 */
#include "app/growth/ui/crystals/brand_hero_card.h"

#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"
#include "app/shell/ui/tones.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ovra {

GradientPanel::GradientPanel(QWidget *child, QMargins padding, qreal radius, QWidget *parent)
    : QWidget(parent), radius_(radius) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding);
  layout->setSpacing(0);
  if (child) layout->addWidget(child);
}

void GradientPanel::setFlat(QColor color, std::optional<QColor> border) {
  flat_ = color;
  border_ = border;
  update();
}

void GradientPanel::setThemedFlat(std::function<QColor(const AppTheme &)> pick, std::optional<QColor> border) {
  themedFlat_ = std::move(pick);
  border_ = border;
  update();
}

void GradientPanel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the border inside the
  // widget: a width of 32 gives a path from 0.5 to 31.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, radius_, radius_);
  // A themed colour wins over a flat one, and a flat one over a gradient; setting one does not
  // clear the others.
  if (themedFlat_)
    painter.fillPath(path, themedFlat_(themeOf(this)));
  else if (flat_)
    painter.fillPath(path, *flat_);
  else
    painter.fillPath(path, fill_ ? QBrush(fill_(box, this)) : QBrush(brandGradient(box)));
  if (border_) {
    painter.setPen(QPen(*border_, 1));
    painter.drawPath(path);
  }
}

BrandHeroCard::BrandHeroCard(QWidget *child, QMargins padding, QWidget *parent)
    : GradientPanel(child, padding, 20, parent) {
  applyShadow(this, BoxShadow{withOpacity(appTheme().kit.brand, 0.30), QPointF(0, 14), 30});
}

}  // namespace ovra
