/*
 * Draws an on/off switch whose look follows an animated value from 0 (off) to 1 (on). The checked
 * state of QAbstractButton is the truth; its toggled signal sends the animation to the new end,
 * and each step repaints. paintEvent derives colours, thumb size and thumb position from that
 * single value.
 */
#include "app/shell/ui/app_switch.h"

#include <QPainter>
#include <QVariantAnimation>

#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

namespace ovra {

AppSwitch::AppSwitch(bool on, QWidget *parent) : QAbstractButton(parent), anim_(new QVariantAnimation(this)) {
  setCheckable(true);
  setChecked(on);
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  anim_->setDuration(150);
  anim_->setEasingCurve(easeOutCurve());
  anim_->setStartValue(on ? 1.0 : 0.0);
  anim_->setEndValue(on ? 1.0 : 0.0);
  // Moves the animation to its end without running it, so the first paint shows the resting state.
  anim_->setCurrentTime(150);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
    anim_->stop();
    // Starting from the current value keeps the thumb from jumping when the switch is toggled back
    // midway.
    anim_->setStartValue(anim_->currentValue());
    anim_->setEndValue(checked ? 1.0 : 0.0);
    anim_->start();
  });
}

// Answers for the checked state at once, even while the painted track is still blending.
QColor AppSwitch::trackColor() const {
  const AppTheme &theme = themeOf(this);
  return isChecked() ? theme.switchTrackOn : theme.colors.surfaceContainerHighest;
}

QColor AppSwitch::trackOutline() const {
  return isChecked() ? QColor(Qt::transparent) : themeOf(this).colors.outlineVariant;
}

void AppSwitch::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  const qreal t = anim_->currentValue().toReal();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.45);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(QPen(lerpColor(theme.colors.outlineVariant, QColor(0, 0, 0, 0), t), 1.5));
  p.setBrush(lerpColor(theme.colors.surfaceContainerHighest, theme.switchTrackOn, t));
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal d = track.height() - 8 + 4 * t;  // the thumb grows a little when on
  // At 52 by 32 the track is 50 by 30. Off: d is 22 and x is 7. On: d is 26 and x is 21, which
  // leaves 4 pixels to the track's right end.
  const qreal x = track.left() + 4 + (track.width() - 8 - d) * t + (1 - t) * 2;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.center().y() - d / 2, d, d));
}

}  // namespace ovra
