/*
 * Paints a chip whose selection is a value between 0 and 1, which drives both the gradient's
 * opacity and the label's colour. A click just calls the callback; the look changes when the owner
 * calls setSelected.
 */
#include "app/shell/ui/select_chip.h"

#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"
#include "app/shell/ui/tones.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ovra {

SelectChip::SelectChip(const QString &label, bool selected, std::function<void()> onTap, const QString &accessibleName,
                       QWidget *parent)
    : QAbstractButton(parent), selected_(selected), anim_(new QVariantAnimation(this)) {
  setText(label);
  // Keeps the button from toggling itself on a click.
  setCheckable(false);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(accessibleName.isEmpty() ? label : accessibleName);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  anim_->setDuration(160);
  anim_->setStartValue(selected ? 1.0 : 0.0);
  anim_->setEndValue(selected ? 1.0 : 0.0);
  // Starts at the end of the run, so a new chip shows its state without easing in.
  anim_->setCurrentTime(160);
  connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
}

void SelectChip::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  anim_->stop();
  // Starts from the value on screen, so a chip reversed at 0.4 fades back from 0.4 without a jump.
  anim_->setStartValue(anim_->currentValue());
  anim_->setEndValue(selected ? 1.0 : 0.0);
  anim_->start();
}

QSize SelectChip::sizeHint() const {
  const AppTheme &theme = themeOf(this);
  const TextStyle style = theme.text.labelLarge.withWeight(700);
  return QSize(int(textWidth(text(), style)) + 24, 34);
}

void SelectChip::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal t = anim_->currentValue().toReal();
  if (t > 0) {
    painter.setOpacity(t);
    QPainterPath path;
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(path, brandGradient(box));
    // Restores full opacity, otherwise the label would fade with the gradient.
    painter.setOpacity(1);
  }
  const QColor label = lerpColor(theme.colors.onSurface, QColor(Qt::white), t);
  drawElidedText(painter, box, text(), theme.text.labelLarge.withWeight(700), label);
}

}  // namespace ovra
