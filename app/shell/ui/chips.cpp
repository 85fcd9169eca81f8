/*
 * Draws three kinds of pill-shaped chip: a passive label, a filter with a count, and a text button
 * with an icon. Each one measures its text in sizeHint and paints with the same style helpers and
 * padding constants, so a change to either must suit both. Theme colours are looked up at paint
 * time and not stored. The two clickable chips pass clicks to a callback and leave their selection
 * unchanged; the owner changes it through setSelected.
 */
#include "app/shell/ui/chips.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/ink_ripple.h"
#include "app/shell/ui/kit_support.h"

namespace ovra {

namespace chips_detail {

// Padding and gaps in pixels, shared by sizeHint and paintEvent. Changing a value in only one of
// those places would clip or elide the text.
constexpr qreal kToneChipPadH = 8;
constexpr qreal kToneChipPadV = 3;
constexpr qreal kCountPadH = 11;
constexpr qreal kCountPadV = 7;
constexpr qreal kCountGap = 4;
constexpr qreal kIconChipPadH = 12;
constexpr qreal kIconChipGap = 6;

TextStyle toneChipStyle(const AppTheme &t) { return t.text.labelSmall.withWeight(700).withSize(11); }
TextStyle countLabelStyle(const AppTheme &t, int weight) {
  return t.text.labelLarge.withSize(12.5).withLineHeight(1.2).withWeight(weight);
}
TextStyle countNumberStyle(const AppTheme &t) { return t.text.labelSmall.withSize(10).withLineHeight(1.0); }
TextStyle iconChipStyle(const AppTheme &t) { return t.text.labelMedium.withWeight(600).withSize(13); }

// A corner radius of half the height makes both ends full semicircles as long as the shape is at
// least as wide as it is high.
QPainterPath stadium(const QRectF &r) {
  QPainterPath path;
  path.addRoundedRect(r, r.height() / 2, r.height() / 2);
  return path;
}

}  // namespace chips_detail

ToneChip::ToneChip(const QString &label, V3ChipTone::Value tone, QWidget *parent)
    : QWidget(parent), label_(label), tone_(tone) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ToneColors ToneChip::colors() const { return V3ChipTone::colors(themeOf(this), tone_); }

QSize ToneChip::sizeHint() const {
  const TextStyle s = chips_detail::toneChipStyle(themeOf(this));
  // Rounded up, because a fraction lost here would elide the label: a text 30.2 wide plus 16 of
  // padding needs 47 pixels, not 46.
  return QSize(int(std::ceil(textWidth(label_, s) + 2 * chips_detail::kToneChipPadH)),
               int(std::ceil(s.lineHeightPx() + 2 * chips_detail::kToneChipPadV)));
}

void ToneChip::paintEvent(QPaintEvent *) {
  const ToneColors c = colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(chips_detail::stadium(QRectF(rect())), c.background);
  drawElidedText(p, QRectF(rect()).adjusted(chips_detail::kToneChipPadH, 0, -chips_detail::kToneChipPadH, 0), label_,
                 chips_detail::toneChipStyle(themeOf(this)), c.foreground);
}

CountFilterChip::CountFilterChip(const QString &label, int count, bool selected, std::function<void()> onTap,
                                 QWidget *parent)
    : QAbstractButton(parent),
      label_(label),
      count_(count),
      selected_(selected),
      onTap_(std::move(onTap)),
      anim_(new QVariantAnimation(this)),
      ripple_(new InkRipple(this)) {
  // Measuring and painting read label_, so a later setText would not change the word shown.
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  anim_->setDuration(150);
  anim_->setEasingCurve(easeOutCurve());
  anim_->setStartValue(0.0);
  anim_->setEndValue(1.0);
  anim_->setCurrentTime(150);  // at rest in the initial state
  connect(anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // The click leaves selected_ as it is; the chip changes its look when the owner answers with
  // setSelected. An empty callback is allowed.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onTap_) onTap_();
  });
}

void CountFilterChip::setSelected(bool selected) {
  // Without this return, setting the same state again would replay the colour change from the
  // opposite look.
  if (selected == selected_) return;
  selected_ = selected;
  anim_->stop();
  anim_->setCurrentTime(0);
  anim_->start();
  update();
}

void CountFilterChip::setCount(int count) {
  count_ = count;
  // The number may gain a digit, appear or vanish, so the layout must ask for sizeHint again. A
  // count of zero or less hides the number.
  updateGeometry();
  update();
}

CountFilterChip::Look CountFilterChip::restingLook(const AppTheme &theme, bool selected) {
  if (selected) {
    // The border has the same colour as the fill, so a selected chip shows no rim while its size
    // stays the same.
    return {theme.kit.chipSelected, theme.kit.chipSelected, theme.kit.chipSelectedLabel, 700,
            withOpacity(theme.kit.chipSelectedLabel, 0.7)};
  }
  return {theme.kit.cardSurface, theme.kit.cardBorder, theme.colors.onSurfaceVariant, 600, theme.colors.outline};
}

CountFilterChip::Look CountFilterChip::currentLook() const {
  const AppTheme &theme = themeOf(this);
  const Look to = restingLook(theme, selected_);
  const qreal t = anim_->currentValue().toReal();
  if (t >= 1.0) return to;
  // A change can only come from the opposite selection, so the starting look is worked out from it
  // and not stored. The weight is not blended: it switches to the new value at the first frame.
  const Look from = restingLook(theme, !selected_);
  return {lerpColor(from.background, to.background, t), lerpColor(from.border, to.border, t),
          lerpColor(from.label, to.label, t), to.weight, lerpColor(from.count, to.count, t)};
}

QSize CountFilterChip::sizeHint() const {
  const AppTheme &theme = themeOf(this);
  // Measured at the selected weight of 700 even when the label is drawn at 600, so that selecting
  // a chip does not change its width and shift its neighbours. The extra 2 pixels in width and
  // height make room for the border.
  const TextStyle label = chips_detail::countLabelStyle(theme, 700);
  qreal w = textWidth(label_, label) + 2 * chips_detail::kCountPadH + 2;
  if (showsCount())
    w += chips_detail::kCountGap + textWidth(QString::number(count_), chips_detail::countNumberStyle(theme));
  return QSize(int(std::ceil(w)), int(std::ceil(label.lineHeightPx() + 2 * chips_detail::kCountPadV + 2)));
}

void CountFilterChip::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  const Look look = currentLook();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the centre line of the 1-pixel border on pixel centres. On a chip
  // 100 wide the path runs from 0.5 to 99.5, and the stroke covers exactly the outermost pixels.
  const QPainterPath shape = chips_detail::stadium(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  p.fillPath(shape, look.background);
  p.strokePath(shape, QPen(look.border, 1));
  // Painted after the fill and before the text, so the ink tints the background but not the words.
  ripple_->paint(p, shape, look.label);

  const TextStyle labelStyle = chips_detail::countLabelStyle(theme, look.weight);
  const TextStyle countStyle = chips_detail::countNumberStyle(theme);
  const QString countText = QString::number(count_);
  const qreal labelW = textWidth(label_, labelStyle);
  const qreal countW = showsCount() ? chips_detail::kCountGap + textWidth(countText, countStyle) : 0;
  // Label, gap and number are centred as one group. With width 100, label 50 and number 6, countW
  // is 10, x starts at 20 and the number at 74.
  qreal x = (width() - labelW - countW) / 2;
  // The spare pixel keeps rounding from eliding a label that fits exactly.
  drawElidedText(p, QRectF(x, 0, labelW + 1, height()), label_, labelStyle, look.label,
                 Qt::AlignLeft | Qt::AlignVCenter);
  if (showsCount()) {
    x += labelW + chips_detail::kCountGap;
    drawElidedText(p, QRectF(x, 0, countW, height()), countText, countStyle, look.count,
                   Qt::AlignLeft | Qt::AlignVCenter);
  }
}

void CountFilterChip::mousePressEvent(QMouseEvent *event) {
  // The ripple starts on press, before it is known whether a click follows. A click from the
  // keyboard does not pass through here and shows no ripple. The base call must stay, as it turns
  // press and release into a click.
  if (event->button() == Qt::LeftButton) ripple_->start(event->position());
  QAbstractButton::mousePressEvent(event);
}

IconTextChip::IconTextChip(const QString &label, const AppIconRef &icon, std::function<void()> onPressed, bool selected,
                           std::optional<QColor> iconColor, QWidget *parent)
    : QAbstractButton(parent),
      icon_(icon),
      onPressed_(std::move(onPressed)),
      selected_(selected),
      iconColor_(std::move(iconColor)) {
  setText(label);
  // A chip built without a callback is disabled, which also gives it the muted foreground colour.
  setEnabled(bool(onPressed_));
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
}

void IconTextChip::setSelected(bool selected) {
  selected_ = selected;
  update();
}

QColor IconTextChip::backgroundColor() const {
  const AppTheme &theme = themeOf(this);
  return selected_ ? theme.kit.selectedChip : theme.kit.appBarButton;
}

QColor IconTextChip::foregroundColor() const {
  const AppTheme &theme = themeOf(this);
  // Checked before the selection, so a disabled chip has muted text even when it is selected.
  if (!isEnabled()) return theme.colors.onSurfaceVariant;
  return selected_ ? QColor(Qt::white) : theme.colors.onSurface;
}

// An explicit icon colour wins in every state, disabled included; otherwise the icon follows the
// text.
QColor IconTextChip::iconColor() const { return iconColor_.value_or(foregroundColor()); }

QSize IconTextChip::sizeHint() const {
  // The icon is 15 pixels square; paintEvent uses the same number.
  const qreal w = 2 * chips_detail::kIconChipPadH + 15 + chips_detail::kIconChipGap +
                  textWidth(text(), chips_detail::iconChipStyle(themeOf(this)));
  return QSize(int(std::ceil(w)), 36);
}

void IconTextChip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = chips_detail::stadium(QRectF(rect()));
  p.fillPath(shape, backgroundColor());
  if (isDown()) p.fillPath(shape, withOpacity(foregroundColor(), 0.1));
  const TextStyle style = chips_detail::iconChipStyle(themeOf(this));
  // Limits the label to what the chip's real width leaves. At width 80 that is 80 - 24 - 15 - 6 =
  // 35, so a longer label is elided, and x comes out as 12, the normal padding.
  const qreal labelW = std::min<qreal>(textWidth(text(), style),
                                       width() - 2 * chips_detail::kIconChipPadH - 15 - chips_detail::kIconChipGap);
  qreal x = (width() - 15 - chips_detail::kIconChipGap - labelW) / 2;
  paintAppIcon(p, QRectF(x, (height() - 15) / 2.0, 15, 15), icon_, iconColor());
  x += 15 + chips_detail::kIconChipGap;
  drawElidedText(p, QRectF(x, 0, labelW + 1, height()), text(), style, foregroundColor(),
                 Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace ovra
