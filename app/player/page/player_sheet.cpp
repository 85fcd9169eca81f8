/*
 * Shows content as a card at the bottom of a page, over a scrim, and yields a single choice: an
 * entry's index, or nothing when the press lands outside the card. Either way the sheet records
 * the choice, hides, signals the waiting coroutine and schedules its own deletion, so callers must
 * not hold a plain pointer to it afterwards.
 */
#include "app/player/page/player_sheet.h"

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/signal_wait.h"

namespace ovra {

namespace {

class SheetEntry : public QWidget {
 public:
  SheetEntry(PlayerSheet *sheet, int index) : sheet_(sheet), index_(index) { setCursor(Qt::PointingHandCursor); }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    // Letting go outside the row cancels the choice.
    if (rect().contains(event->position().toPoint()) && sheet_) {
      sheet_->finish(index_);
    }
  }

 private:
  QPointer<PlayerSheet> sheet_;
  int index_;
};

}  // namespace

PlayerSheet::PlayerSheet(QWidget *page, QWidget *content) : QWidget(page), content_(content) {
  setObjectName(QStringLiteral("player-sheet"));
  content_->setParent(this);
  // The sheet paints the card itself, so content (a scroll area too) stays transparent over it.
  content_->setAutoFillBackground(false);
  if (auto *scroll = qobject_cast<QAbstractScrollArea *>(content_)) {
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
  }
  // No layout holds the sheet, so it watches the page to follow its size.
  page->installEventFilter(this);
  place();
  show();
  raise();
}

// Covers the page and centres the card at its lower edge, at most 640 wide and no taller than the
// page. On a page 1000 wide the card starts at x 180; a page 400 wide is filled.
void PlayerSheet::place() {
  if (!parentWidget()) {
    return;
  }
  setGeometry(parentWidget()->rect());
  const int height = std::min(content_->sizeHint().height(), this->height());
  const int width = std::min(this->width(), 640);
  content_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
}

bool PlayerSheet::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

void PlayerSheet::mousePressEvent(QMouseEvent *event) {
  // A press on the card that its content does not handle can arrive here too, and must leave the
  // sheet open.
  if (!content_->geometry().contains(event->position().toPoint())) {
    finish(std::nullopt);
  }
}

void PlayerSheet::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), appTheme().overlay.scrim);
  painter.setPen(Qt::NoPen);
  painter.setBrush(appTheme().overlay.sheet);
  // The extra 16 equals the corner radius, so the lower rounding falls below the sheet's edge and
  // is cut off.
  const QRectF card = QRectF(content_->geometry()).adjusted(0, 0, 0, 16);  // square bottom corners
  painter.drawRoundedRect(card, 16, 16);
}

// The first call wins, so finished is emitted once. The choice is stored before the signal because
// result reads it on resuming, and deleteLater keeps the sheet alive until the handlers now
// running have returned.
void PlayerSheet::finish(std::optional<int> choice) {
  if (done_) {
    return;
  }
  done_ = true;
  choice_ = choice;
  hide();
  emit finished();
  deleteLater();
}

QCoro::Task<std::optional<int>> PlayerSheet::result() {
  QPointer<PlayerSheet> self(this);
  // Once done, the signal has already been sent and waiting for it would not end.
  if (!done_) {
    co_await nextSignal(this, &PlayerSheet::finished);
  }
  co_return self ? choice_ : std::nullopt;
}

// The entry is returned without a parent, so the caller must place it in the content; the sheet is
// just where its index goes.
QWidget *makeSheetEntry(PlayerSheet *sheet, int index, const char *icon, const QString &title,
                        const std::optional<QString> &subtitle) {
  auto *entry = new SheetEntry(sheet, index);
  auto *row = new QHBoxLayout(entry);
  row->setContentsMargins(20, 12, 20, 12);
  row->setSpacing(14);
  row->addWidget(new AppIcon(AppIconRef::line(icon), 22, appTheme().overlay.ink));
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(makePlainLabel(title, appTheme().text.bodyMedium, appTheme().overlay.ink));
  if (subtitle) {
    texts->addWidget(makePlainLabel(*subtitle, appTheme().text.bodyMedium, appTheme().overlay.inkMuted));
  }
  row->addLayout(texts, 1);
  return entry;
}

}  // namespace ovra
