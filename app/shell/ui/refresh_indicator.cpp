/*
 * Draws a shadowed disc over a scrolling list and keeps a spinner inside it while a refresh runs.
 * setRunning creates or removes the spinner, places the widget and shows or hides it, while an
 * event filter on the list keeps it centred.
 */
#include "app/shell/ui/refresh_indicator.h"

#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

namespace ovra {

namespace {
// Room around the disc for its shadow.
constexpr int kShadowRoom = 4;
}  // namespace

RefreshIndicator::RefreshIndicator(QAbstractScrollArea *list, int edgeOffset)
    : QWidget(list), list_(list), edgeOffset_(edgeOffset) {
  setObjectName(QStringLiteral("pull_refresh_indicator"));
  // Clicks and drags on the disc reach what lies below it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(kDiscSize + 2 * kShadowRoom, kDiscSize + 2 * kShadowRoom);
  // A child is not told when its parent resizes, hence the filter.
  list->installEventFilter(this);
  hide();
}

QRect RefreshIndicator::discRect() const {
  return QRect(pos() + QPoint(kShadowRoom, kShadowRoom), QSize(kDiscSize, kDiscSize));
}

void RefreshIndicator::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  // The spinner animates for as long as it exists, so it exists only while a refresh runs.
  delete spinner_;
  spinner_ = nullptr;
  if (running) {
    // A 22 px spinner at offset 13 is centred in the 48 px widget.
    spinner_ = new CircularSpinner(kDiscSize - 18, kStroke, this);
    spinner_->move(kShadowRoom + 9, kShadowRoom + 9);
    spinner_->show();
  }
  place();
  setVisible(running);
  if (running) raise();
}

void RefreshIndicator::place() {
  if (!list_) return;
  // In a list 400 px wide x is 176, which puts the disc itself at 180.
  move((list_->width() - kDiscSize) / 2 - kShadowRoom, edgeOffset_ + kDisplacement - kShadowRoom);
}

bool RefreshIndicator::eventFilter(QObject *watched, QEvent *event) {
  if (watched == list_ && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void RefreshIndicator::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme &theme = themeOf(this);
  const QRectF disc(kShadowRoom, kShadowRoom, kDiscSize, kDiscSize);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, theme.isDark() ? 60 : 22));
  // Reaches at most 2.5 px beyond the disc, within the shadow room.
  p.drawEllipse(disc.adjusted(-1.5, -0.5, 1.5, 2.5));
  p.setBrush(theme.kit.cardSurface);
  p.drawEllipse(disc);
}

}  // namespace ovra
