/*
 * Paints a pill-shaped button whose enabled state follows from having a callback. setOnPressed
 * stores the callback and sets the enabled flag; the resulting change event starts the opacity
 * fade, and each animation step requests a repaint. paintEvent then draws background, border,
 * press tint, ripple, icon and label at that opacity. Shadow, sizes and colours are derived from
 * the options and the widget's theme.
 */
#include "app/shell/ui/pill_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/ink_ripple.h"
#include "app/shell/ui/kit_support.h"

namespace ovra {

namespace pill_detail {
constexpr qreal kIconGap = 5;
qreal horizontalPadding(bool compact, bool large) { return compact ? 12 : (large ? 22 : 16); }
}  // namespace pill_detail

PillButton::PillButton(const QString &label, std::function<void()> onPressed, Options options, QWidget *parent)
    : QAbstractButton(parent),
      options_(std::move(options)),
      stateAnim_(new QVariantAnimation(this)),
      ripple_(new InkRipple(this)) {
  setText(label);
  stateAnim_->setDuration(200);
  stateAnim_->setEasingCurve(easeOutCurve());
  connect(stateAnim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  setCursor(Qt::PointingHandCursor);
  // Connected once and reading onPressed_ at click time, so setOnPressed can swap the callback
  // without reconnecting.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  setOnPressed(std::move(onPressed));
  // Born in its state: nothing to ease from.
  stateAnim_->setStartValue(paintOpacity());
  stateAnim_->setEndValue(paintOpacity());
  // Jumping to the end also finishes a fade that setOnPressed may have begun: a button created
  // without a callback shows at 0.45 from its first paint.
  stateAnim_->setCurrentTime(stateAnim_->duration());
}

void PillButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  // Has to precede refresh, because hasShadow reads the enabled flag.
  setEnabled(bool(onPressed_));
  refresh();
}

void PillButton::refresh() {
  setSizePolicy(options_.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  applyShadow(this, hasShadow() ? V3PillStyle::look(themeOf(this), options_.style).shadow : std::nullopt);
  updateGeometry();
  update();
}

qreal PillButton::pillHeight() const {
  // An explicit height wins over the compact flag.
  if (options_.height) return *options_.height;
  return options_.compact ? 29 : 33;
}

qreal PillButton::iconPixelSize() const {
  if (options_.compact) return 13;
  return isLarge() ? 16 : 12.5;
}

qreal PillButton::labelPixelSize() const {
  if (options_.compact) return 12;
  return isLarge() ? 14 : 12.5;
}

bool PillButton::hasShadow() const { return isEnabled() && V3PillStyle::look(themeOf(this), options_.style).shadow; }

TextStyle PillButton::labelStyle() const {
  return themeOf(this).text.labelMedium.withWeight(700).withSize(labelPixelSize());
}

// The width is padding, text and, when present, icon with gap: a 40 px label with an icon at
// normal size needs 32 + 40 + 12.5 + 5 = 89.5, rounded up to 90.
QSize PillButton::sizeHint() const {
  qreal w = 2 * pill_detail::horizontalPadding(options_.compact, isLarge()) + textWidth(text(), labelStyle());
  if (options_.icon) w += iconPixelSize() + pill_detail::kIconGap;
  return QSize(int(std::ceil(w)), int(std::ceil(pillHeight())));
}

// A layout may squeeze the button down to a square as wide as the pill is high; the label is
// elided on the way there.
QSize PillButton::minimumSizeHint() const { return QSize(int(std::ceil(pillHeight())), int(std::ceil(pillHeight()))); }

void PillButton::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  const auto look = V3PillStyle::look(theme, options_.style);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(stateAnim_->currentValue().isValid() ? stateAnim_->currentValue().toReal() : paintOpacity());

  // The pill keeps its own height inside a taller widget: 33 in 40 leaves 3.5 px above and below.
  // In a lower widget it shrinks to fit.
  const qreal h = std::min<qreal>(pillHeight(), height());
  QRectF box(0, (height() - h) / 2, width(), h);
  const qreal half = look.borderWidth / 2;
  // A stroke is centred on its path, so the box moves in by half the border to keep the outer half
  // inside the widget.
  box.adjust(half, half, -half, -half);
  const qreal radius = box.height() / 2;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);

  if (look.gradient)
    p.fillPath(shape, brandGradient(box));
  else
    p.fillPath(shape, look.background);
  if (look.borderWidth > 0) p.strokePath(shape, QPen(look.border, look.borderWidth));
  if (isDown()) p.fillPath(shape, withOpacity(look.text, 0.08));
  ripple_->paint(p, shape, look.text);

  // One centred row: icon, gap, label (elided when the button is narrower than its content).
  const TextStyle style = labelStyle();
  const qreal pad = pill_detail::horizontalPadding(options_.compact, isLarge());
  const qreal iconW = options_.icon ? iconPixelSize() + pill_detail::kIconGap : 0;
  // With width 100, padding 16 and 17.5 for the icon, 50.5 px remain. A 70 px label is cut to
  // that, and the row starts at x = 16, exactly the padding.
  const qreal avail = std::max<qreal>(0, width() - 2 * pad - iconW);
  const qreal labelW = std::min(avail, textWidth(text(), style));
  qreal x = (width() - iconW - labelW) / 2;
  if (options_.icon) {
    const qreal s = iconPixelSize();
    paintAppIcon(p, QRectF(x, (height() - s) / 2, s, s), *options_.icon, look.text);
    x += iconW;
  }
  // The extra pixel keeps rounding from eliding a label that just fits.
  drawElidedText(p, QRectF(x, 0, labelW + 1, height()), text(), style, look.text, Qt::AlignLeft | Qt::AlignVCenter);
}

void PillButton::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) ripple_->start(event->position());
  QAbstractButton::mousePressEvent(event);
}

void PillButton::changeEvent(QEvent *event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    stateAnim_->stop();
    // Starting from the value on screen lets a reversal halfway through a fade continue without a
    // jump.
    stateAnim_->setStartValue(stateAnim_->currentValue().isValid() ? stateAnim_->currentValue()
                                                                   : QVariant(paintOpacity()));
    stateAnim_->setEndValue(paintOpacity());
    stateAnim_->start();
  }
  // The shadow is looked up again here because a new parent can bring another theme, and
  // setEnabled may be called without going through setOnPressed.
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ParentChange) {
    applyShadow(this, hasShadow() ? V3PillStyle::look(themeOf(this), options_.style).shadow : std::nullopt);
  }
}

}  // namespace ovra
