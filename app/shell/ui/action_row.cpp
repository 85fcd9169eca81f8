/*
 * Lays out a list row and turns mouse events into a tap or a long press. A left press sets the
 * pressed flag and starts the timer; the release or the timeout, whichever comes first, clears the
 * flag, and the other then finds nothing to do. Hover and press changes request a repaint, which
 * draws the tint and the ripple. The section header further down is a pair of labels and shares no
 * state with the row.
 */
#include "app/shell/ui/action_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/ui/ink_ripple.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

namespace ovra {

ActionRow::ActionRow(Options options, QWidget *parent)
    : QWidget(parent), options_(std::move(options)), longPress_(new QTimer(this)), ripple_(new InkRipple(this)) {
  setMinimumHeight(options_.minimumHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  if (options_.onTap || options_.onLongPress) setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(options_.padding);
  row->setSpacing(12);
  if (options_.leading) row->addWidget(options_.leading, 0, Qt::AlignVCenter);
  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  if (options_.title) column->addWidget(options_.title);
  if (options_.subtitle) column->addWidget(options_.subtitle);
  row->addLayout(column, 1);
  row->setAlignment(column, Qt::AlignVCenter);
  if (options_.trailing) row->addWidget(options_.trailing, 0, Qt::AlignVCenter);

  longPress_->setSingleShot(true);
  longPress_->setInterval(kLongPressMs);
  // The flag is cleared before the handler runs, so a release at 700 ms finds no press and runs no
  // tap, and a handler that opens a dialog does not leave the row tinted.
  connect(longPress_, &QTimer::timeout, this, [this] {
    if (!pressed_ || !options_.onLongPress) return;
    longPressFired_ = true;
    pressed_ = false;
    update();
    options_.onLongPress();
  });
}

void ActionRow::paintEvent(QPaintEvent *) {
  // A row with neither handler gives no hover, press or ripple feedback.
  if (!options_.onTap && !options_.onLongPress) return;
  QPainter p(this);
  const QColor ink = themeOf(this).colors.onSurface;
  if (pressed_ || hovered_) p.fillRect(rect(), withOpacity(ink, pressed_ ? 0.05 : 0.03));
  QPainterPath area;
  area.addRect(QRectF(rect()));
  ripple_->paint(p, area, ink);
}

void ActionRow::mousePressEvent(QMouseEvent *event) {
  // Other buttons go to the base class, which ignores them so that the parent can react. A left
  // press stays accepted, which makes Qt deliver the matching release here.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  longPressFired_ = false;
  if (options_.onTap || options_.onLongPress) ripple_->start(event->position());
  if (options_.onLongPress) longPress_->start();
  update();
}

void ActionRow::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // Saved before the reset because the tap test needs it. Letting go at 200 ms inside the row runs
  // onTap; dragging out and letting go outside cancels it.
  const bool wasPressed = pressed_;
  pressed_ = false;
  longPress_->stop();
  update();
  if (wasPressed && !longPressFired_ && rect().contains(event->position().toPoint()) && options_.onTap)
    options_.onTap();
}

void ActionRow::enterEvent(QEnterEvent *) {
  hovered_ = true;
  update();
}

void ActionRow::leaveEvent(QEvent *) {
  hovered_ = false;
  update();
}

SectionHeader::SectionHeader(const QString &title, const QString &trailingNote, QWidget *parent) : QWidget(parent) {
  const AppTheme &theme = themeOf(parent);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  title_ = makeThemedLabel(
      title, theme.text.labelMedium.withWeight(700).withSize(12.5),
      [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  title_->setObjectName(QStringLiteral("section_header_title"));
  row->addWidget(title_, 1);
  // An empty note creates no label, which leaves the full width to the title.
  if (!trailingNote.isEmpty()) {
    note_ = makeThemedLabel(
        trailingNote, theme.text.labelSmall.withWeight(600).withSize(12),
        [](const AppTheme &t) { return AppTextStyles::tiny(t).color; }, this);
    note_->setObjectName(QStringLiteral("section_header_note"));
    row->addWidget(note_, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
}

}  // namespace ovra
