/*
 * Animates a circle of ink that grows from the press point and fades as it spreads. It has no
 * surface of its own: the owner calls start on a press and paint from its own paintEvent, and the
 * animation just asks the owner to repaint.
 */
#include "app/shell/ui/ink_ripple.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

#include "app/shell/ui/kit_support.h"

namespace ovra {

InkRipple::InkRipple(QWidget *owner) : QObject(owner), owner_(owner), anim_(new QVariantAnimation(this)) {
  anim_->setDuration(kDurationMs);
  anim_->setStartValue(0.0);
  anim_->setEndValue(1.0);
  anim_->setEasingCurve(easeOutCurve());
  connect(anim_, &QVariantAnimation::valueChanged, owner_, [this] { owner_->update(); });
  // One more repaint once the animation has stopped, when paint draws nothing.
  connect(anim_, &QVariantAnimation::finished, owner_, [this] { owner_->update(); });
}

void InkRipple::start(const QPointF &origin) {
  origin_ = origin;
  // Starting a running animation does nothing, so it is stopped first and a second press begins a
  // new circle.
  anim_->stop();
  anim_->start();
}

bool InkRipple::isActive() const { return anim_->state() != QAbstractAnimation::Stopped; }

void InkRipple::paint(QPainter &painter, const QPainterPath &clip, const QColor &ink) const {
  if (!isActive()) return;
  const qreal t = anim_->currentValue().toReal();
  // For bounds of 100 by 32 and a press at (20, 16), reach is hypot(80, 16), about 81.6.
  const QRectF bounds = clip.boundingRect();
  // Far enough to reach the farthest corner from the press point.
  const qreal reach = std::hypot(std::max(origin_.x() - bounds.left(), bounds.right() - origin_.x()),
                                 std::max(origin_.y() - bounds.top(), bounds.bottom() - origin_.y()));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Intersecting keeps a clip the caller has already set.
  painter.setClipPath(clip, Qt::IntersectClip);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(ink, 0.14 * (1.0 - t)));
  painter.drawEllipse(origin_, reach * t, reach * t);
  painter.restore();
}

}  // namespace ovra
