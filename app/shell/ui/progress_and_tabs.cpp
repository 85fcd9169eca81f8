/*
 * Paints two widgets by hand: a progress bar, and a strip of tabs with a sliding thumb. The bar
 * stores the value it was given and clamps it when the fill is computed. The strip runs two
 * animations, one for the thumb's position and one for the label colours; their ticks just request
 * a repaint, and painting reads their current values. A click reports an index through the
 * callback and leaves the selection alone, so the thumb moves once the owner calls
 * setSelectedIndex.
 */
#include "app/shell/ui/progress_and_tabs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

namespace ovra {

GradientProgressBar::GradientProgressBar(double value, qreal barHeight, QWidget *parent)
    : QWidget(parent), value_(value), barHeight_(barHeight) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Rounded up so that a fractional bar is not cut off: a height of 4.5 gives a widget of 5 px,
  // while painting still uses 4.5.
  setFixedHeight(int(std::ceil(barHeight)));
}

void GradientProgressBar::setValue(double value) {
  value_ = value;
  update();
}

double GradientProgressBar::shownFraction(double value) {
  // Written as a negated test because a comparison with NaN is false, so NaN takes this branch
  // together with zero and negative values. Above it, 1.7 is shown as 1.
  if (!(value > 0)) return 0;  // also NaN
  return std::min(value, 1.0);
}

// A bar 200 px wide with value 0.25 gets a fill 50 px wide.
QRectF GradientProgressBar::fillRect() const { return QRectF(0, 0, width() * shownFraction(value_), barHeight_); }

QSize GradientProgressBar::sizeHint() const { return QSize(120, int(std::ceil(barHeight_))); }

void GradientProgressBar::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(0, 0, width(), barHeight_);
  QPainterPath clip;
  clip.addRoundedRect(track, barHeight_ / 2, barHeight_ / 2);
  // The clip gives the fill the track's round ends; without it the square corners of the fill
  // would stick out at the start edge.
  p.setClipPath(clip);
  p.fillRect(track, theme.colors.surfaceContainerHighest);
  const QRectF fill = fillRect();
  if (fill.width() <= 0) return;
  // The gradient spans the fill itself, so a short bar still shows both ends of it.
  QLinearGradient g(fill.topLeft(), fill.topRight());
  g.setColorAt(0, theme.kit.progressStart);
  g.setColorAt(1, theme.kit.progressEnd);
  p.fillRect(fill, g);
}

SegmentedTabs::SegmentedTabs(QStringList labels, int selectedIndex, std::function<void(int)> onSelected,
                             std::optional<std::vector<int>> counts, QWidget *parent)
    : QWidget(parent),
      labels_(std::move(labels)),
      selected_(selectedIndex),
      previous_(selectedIndex),
      onSelected_(std::move(onSelected)),
      counts_(std::move(counts)),
      thumbAnim_(new QVariantAnimation(this)),
      labelAnim_(new QVariantAnimation(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kStripHeight);
  setCursor(Qt::PointingHandCursor);
  const qreal align = thumbAlignmentFor(selected_, int(labels_.size()));
  thumbAnim_->setDuration(kThumbMs);
  thumbAnim_->setEasingCurve(easeOutCubicCurve());
  thumbAnim_->setStartValue(align);
  thumbAnim_->setEndValue(align);
  // Jumps to the end of the run so that the thumb rests on its tab at the first paint. This
  // happens before the signals are connected, so construction requests no repaints.
  thumbAnim_->setCurrentTime(kThumbMs);
  labelAnim_->setDuration(kLabelMs);
  labelAnim_->setEasingCurve(easeOutCurve());
  labelAnim_->setStartValue(0.0);
  labelAnim_->setEndValue(1.0);
  // Left at 1, the finished state, so the initially selected label has its full colour without
  // fading in.
  labelAnim_->setCurrentTime(kLabelMs);
  connect(thumbAnim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(labelAnim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void SegmentedTabs::setSelectedIndex(int index) {
  if (index == selected_) return;
  // Read before the animation is touched, since new end points and a new time change the current
  // value. A thumb caught at 0.2 on its way to the last of three tabs turns back from 0.2 to 0
  // when the middle one is chosen.
  const qreal from = currentThumbAlignment();
  // Must precede the next assignment: labelColor needs the old index to fade that label out.
  previous_ = selected_;
  selected_ = index;
  thumbAnim_->stop();
  thumbAnim_->setStartValue(from);
  thumbAnim_->setEndValue(thumbAlignmentFor(selected_, int(labels_.size())));
  thumbAnim_->setCurrentTime(0);
  thumbAnim_->start();
  labelAnim_->stop();
  // The colour fade restarts from 0 on each change, unlike the thumb, which carries on from where
  // it is.
  labelAnim_->setCurrentTime(0);
  labelAnim_->start();
  update();
}

void SegmentedTabs::setCounts(std::optional<std::vector<int>> counts) {
  counts_ = std::move(counts);
  update();
}

qreal SegmentedTabs::thumbAlignmentFor(int selected, int count) {
  // Guards the division by count - 1. With one tab the thumb fills the strip, so its alignment has
  // no effect.
  if (count < 2) return 0;
  // Three tabs map to -1, 0 and 1; the second of four maps to -1 + 2/3, about -0.33.
  return -1.0 + 2.0 * selected / (count - 1);
}

qreal SegmentedTabs::currentThumbAlignment() const { return thumbAnim_->currentValue().toReal(); }

QRectF SegmentedTabs::thumbRect() const {
  const int n = std::max(1, int(labels_.size()));
  const qreal w = qreal(width()) / n;
  const qreal free = width() - w;
  // Turns the alignment into a share of the free width. With three tabs in 300 px the thumb is 100
  // wide and 200 is free, so alignment 0 gives x = 100, the left edge of the middle cell.
  const qreal x = free * (currentThumbAlignment() + 1) / 2;
  return QRectF(x, 0, w, kStripHeight);
}

QRectF SegmentedTabs::cellRect(int index) const {
  const int n = std::max(1, int(labels_.size()));
  const qreal w = qreal(width()) / n;
  return QRectF(index * w, 0, w, kStripHeight);
}

QColor SegmentedTabs::labelColor(int index) const {
  // White on the light theme's blue thumb; the dark theme's thumb is white, so its text is the dark
  // on-primary colour there.
  const QColor on = themeOf(this).colors.onPrimary;
  const QColor off = themeOf(this).kit.tabsUnselectedLabel;
  const qreal t = labelAnim_->currentValue().toReal();
  // Before the first change both indexes are equal, so the fade has the same colour at both ends.
  // After a move from tab 0 to tab 2, tab 2 fades in here, tab 0 fades out on the next line, and
  // tab 1 keeps the unselected colour.
  if (index == selected_) return lerpColor(index == previous_ ? on : off, on, t);
  if (index == previous_) return lerpColor(on, off, t);
  return off;
}

bool SegmentedTabs::showsCount(int index) const {
  // The counts may be absent or shorter than the labels; such tabs show no number, and neither
  // does a count of zero or less.
  return counts_ && index >= 0 && index < int(counts_->size()) && (*counts_)[size_t(index)] > 0;
}

QSize SegmentedTabs::sizeHint() const { return QSize(std::max<int>(1, int(labels_.size())) * 96, kStripHeight); }

void SegmentedTabs::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track(0, 0, width(), kStripHeight);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.colors.surfaceContainerHighest);
  p.drawRoundedRect(track, kStripHeight / 2.0, kStripHeight / 2.0);

  // The thumb's shadow is drawn by hand: a graphics effect would shadow the whole strip.
  const QRectF thumb = thumbRect();
  const BoxShadow &sh = theme.kit.tabsThumbShadow;
  // Three stacked pills, largest first, each with a third of the shadow's alpha, so the overlap
  // darkens towards the thumb. A blur of 9 widens them by 4.5, 3 and 1.5 px in total.
  for (int i = 3; i >= 1; --i) {
    const qreal grow = sh.blur * i / 6.0;
    QColor c = sh.color;
    c.setAlphaF(float(sh.color.alphaF() / 3.0));
    p.setBrush(c);
    const QRectF r = thumb.translated(sh.offset).adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }
  p.setBrush(theme.colors.primary);
  p.drawRoundedRect(thumb, thumb.height() / 2, thumb.height() / 2);

  const TextStyle labelStyle = theme.text.labelMedium.withWeight(700).withSize(13);
  const TextStyle countStyle = theme.text.labelSmall.withSize(10);
  for (int i = 0; i < labels_.size(); ++i) {
    const QRectF cell = cellRect(i).adjusted(8, 0, -8, 0);
    const QString count = showsCount(i) ? QString::number((*counts_)[size_t(i)]) : QString();
    const qreal countW = count.isEmpty() ? 0 : 4 + textWidth(count, countStyle);
    // The count keeps its width and the label gives way. In a 100 px cell 84 px remain after the
    // insets, so a count taking 24 px leaves the label at most 60 before it is elided.
    const qreal labelW = std::min(textWidth(labels_[i], labelStyle), cell.width() - countW);
    // Centres label and count as one group, so a tab with a count has its label shifted to the
    // left.
    qreal x = cell.center().x() - (labelW + countW) / 2;
    drawElidedText(p, QRectF(x, 0, labelW + 1, kStripHeight), labels_[i], labelStyle, labelColor(i),
                   Qt::AlignLeft | Qt::AlignVCenter);
    if (!count.isEmpty()) {
      const QColor c = i == selected_ ? withOpacity(theme.colors.onPrimary, 0.82) : theme.colors.outline;
      drawElidedText(p, QRectF(x + labelW + 4, 0, countW, kStripHeight), count, countStyle, c,
                     Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
}

void SegmentedTabs::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton || labels_.isEmpty()) return;
  const QPointF pos = event->position();
  for (int i = 0; i < labels_.size(); ++i) {
    // Both edges count as inside, so a release exactly on a shared edge goes to the earlier tab. A
    // release outside the strip matches no cell and reports nothing.
    if (cellRect(i).contains(pos)) {
      // Also called for the tab that is already selected.
      if (onSelected_) onSelected_(i);
      return;
    }
  }
}

}  // namespace ovra
