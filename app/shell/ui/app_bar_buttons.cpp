/*
 * Provides the round controls of an app bar, the slot that centres them and a wrapper that makes
 * its child pulse. Both buttons paint through one routine, so their circles and icons match
 * although their clickable faces differ in size. A click reaches a stored handler through Qt's
 * clicked signal; the menu button first builds a menu and passes on the value of the chosen entry.
 * The pulse turns elapsed time into a scale and feeds it to a graphics effect on the child, so the
 * layout stays still while it runs.
 */
#include "app/shell/ui/app_bar_buttons.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

namespace ovra {

namespace app_bar_detail {

void paintCircleIcon(QPainter &p, const QRectF &face, const QColor &fill, const AppIconRef &icon, const QColor &fg,
                     bool pressed) {
  p.setRenderHint(QPainter::Antialiasing);
  // The circle is 36 across whatever the face: a 48 x 48 face leaves 6 on each side that still
  // take clicks.
  const QRectF circle(face.center().x() - 18, face.center().y() - 18, 36, 36);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(circle);
  if (pressed) {
    p.setBrush(withOpacity(fg, 0.1));
    p.drawEllipse(circle);
  }
  paintAppIcon(p, QRectF(circle.center().x() - 9.5, circle.center().y() - 9.5, 19, 19), icon, fg);
}

// Draws the child scaled about its centre; clicks still land on the child's own geometry, which the
// small peak scale keeps close enough.
class ScaleEffect : public QGraphicsEffect {
 public:
  explicit ScaleEffect(QObject *parent) : QGraphicsEffect(parent) {}
  void setScale(qreal s) {
    scale_ = s;
    // Qt has to learn of the new bounds before the redraw, or the grown edge could be clipped or
    // leave traces behind.
    updateBoundingRect();
    update();
  }
  QRectF boundingRectFor(const QRectF &rect) const override {
    const QPointF c = rect.center();
    return QRectF(c.x() - rect.width() * scale_ / 2, c.y() - rect.height() * scale_ / 2, rect.width() * scale_,
                  rect.height() * scale_);
  }

 protected:
  void draw(QPainter *painter) override {
    QPoint offset;
    const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    const QRectF src = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The three steps apply to the pixmap from the last to the first: its centre moves to the
    // origin, is scaled there and moves back, so the centre stays put.
    painter->translate(src.center());
    painter->scale(scale_, scale_);
    painter->translate(-src.center());
    painter->drawPixmap(offset, pm);
    painter->restore();
  }

 private:
  qreal scale_ = 1.0;
};

}  // namespace app_bar_detail

AppBarActionSlot::AppBarActionSlot(QWidget *child, std::optional<int> maxWidth, QWidget *parent)
    : QWidget(parent), child_(child) {
  auto *layout = new QHBoxLayout(this);
  // With a width given, the slot is fixed to it and needs no margin. Without one it follows the
  // child plus 6 on each side, so a 36 wide child makes it 48.
  const int margin = maxWidth ? 0 : 6;
  layout->setContentsMargins(margin, 0, margin, 0);
  layout->addWidget(child, 0, Qt::AlignCenter);
  setMaximumHeight(kSlotSize);
  if (maxWidth) setFixedWidth(*maxWidth);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

AppBarIconButton::AppBarIconButton(const AppIconRef &icon, const QString &tooltip, std::function<void()> onPressed,
                                   QWidget *parent)
    : QAbstractButton(parent), icon_(icon) {
  setToolTip(tooltip);
  setFixedSize(36, 36);
  setCursor(Qt::PointingHandCursor);
  // The handler is read from the member at click time, so setOnPressed() can swap it without a new
  // connection.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  setOnPressed(std::move(onPressed));
}

void AppBarIconButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  // An empty handler disables the button, which also moves the icon to the colour
  // foregroundColor() picks for that state.
  setEnabled(bool(onPressed_));
  update();
}

QColor AppBarIconButton::foregroundColor() const {
  const AppTheme &theme = themeOf(this);
  return isEnabled() ? theme.colors.onSurface : theme.colors.onSurfaceVariant;
}

AppBarActionSlot *AppBarIconButton::inSlot() { return new AppBarActionSlot(this, AppBarActionSlot::kSlotSize); }

void AppBarIconButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  app_bar_detail::paintCircleIcon(p, QRectF(rect()), themeOf(this).kit.appBarButton, icon_, foregroundColor(),
                                  isDown());
}

AppBarMenuButton::AppBarMenuButton(ItemBuilder itemBuilder, std::function<void(const QVariant &)> onSelected,
                                   QWidget *parent)
    : QAbstractButton(parent), itemBuilder_(std::move(itemBuilder)), onSelected_(std::move(onSelected)) {
  setToolTip(QStringLiteral("更多"));
  setFixedSize(48, 48);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    QMenu *menu = buildMenu(this);
    // Each click builds a new menu with the button as parent; without this attribute they would
    // pile up until the button is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
  });
}

QMenu *AppBarMenuButton::buildMenu(QWidget *parent) {
  auto *menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("app_bar_menu"));
  if (!itemBuilder_) return menu;
  for (const Entry &entry : itemBuilder_()) {
    // Labels are shown as written: a lone "&" would otherwise turn into a shortcut marker.
    QString shown = entry.label;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction *action = menu->addAction(shown);
    // Copied because the entry sits in a temporary list that is gone once the loop ends, before
    // the action can be triggered.
    const QVariant value = entry.value;
    connect(action, &QAction::triggered, this, [this, value] {
      if (onSelected_) onSelected_(value);
    });
  }
  return menu;
}

void AppBarMenuButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const AppTheme &theme = themeOf(this);
  app_bar_detail::paintCircleIcon(p, QRectF(rect()), theme.kit.appBarButton, AppIconRef::line("ellipsis-vertical"),
                                  theme.colors.onSurface, isDown());
}

PulseScale::PulseScale(QWidget *child, QWidget *parent)
    : QWidget(parent), child_(child), anim_(new QVariantAnimation(this)) {
  auto *layout = new QHBoxLayout(this);
  // Room for the peak scale so the grown child is not cut at the edges.
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(child, 0, Qt::AlignCenter);
  auto *effect = new app_bar_detail::ScaleEffect(child);
  child->setGraphicsEffect(effect);
  anim_->setDuration(2 * kHalfPeriodMs);
  // Running from 0 to 2200 in 2200 ms on the default linear curve, the value equals the elapsed
  // milliseconds; the easing happens in scaleAt().
  anim_->setStartValue(0);
  anim_->setEndValue(2 * kHalfPeriodMs);
  anim_->setLoopCount(-1);
  connect(anim_, &QVariantAnimation::valueChanged, this,
          [effect](const QVariant &v) { effect->setScale(scaleAt(v.toInt())); });
  anim_->start();
}

qreal PulseScale::currentScale() const { return scaleAt(anim_->currentTime()); }

qreal PulseScale::scaleAt(int elapsedMs) {
  static const QEasingCurve curve = easeInOutCurve();
  const int period = 2 * kHalfPeriodMs;
  int t = elapsedMs % period;
  // The remainder keeps the sign of a negative time: -100 stays -100 and is lifted to 2100.
  if (t < 0) t += period;
  // Progress climbs to 1 at 1100 ms and falls back to 0 at 2200. At 1650 ms it is 550 / 1100 =
  // 0.5, the same as at 550 ms, so the way down mirrors the way up.
  const qreal progress = t < kHalfPeriodMs ? qreal(t) / kHalfPeriodMs : qreal(period - t) / kHalfPeriodMs;
  return 1.0 + (kPeak - 1.0) * curve.valueForProgress(progress);
}

}  // namespace ovra
