/*
 * Draws transfer rows directly with a painter and turns mouse releases on them into pillTapped or
 * rowTapped signals. An index is first resolved to its task entry through the model, and painting,
 * sizing, tooltips and taps all work from that entry. The geometry is shared: cardRect and
 * pillRect serve drawing as well as hit testing, and the height reserved by sizeHint has to match
 * what paint draws. Leading and trailing rows hold no task and get their heights from values set
 * on the delegate.
 */
#include "app/downloads/ui/transfer_task_delegate.h"

#include "app/core/format.h"
#include "app/downloads/domain/tasks/task_presentation.h"
#include "app/downloads/ui/task_status_pill.h"
#include "app/downloads/ui/transfer_task_model.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/progress_and_tabs.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace ovra {

namespace transfer_delegate_detail {

// Layout measures in pixels. A plain row is 76 + 2 * 5 = 86 high, a downloading one 86 + 14 = 100,
// and one with a source hint 100 + 20 = 120. Changing a block height means checking the offsets
// used in paint too.
constexpr int kMarginH = 16;
constexpr int kMarginV = 5;
constexpr int kPad = 14;
constexpr int kBaseHeight = 76;
constexpr int kBarHeight = 6;
constexpr int kBarBlock = 14;
constexpr int kHintBlock = 20;
constexpr int kTrailingWidth = 104;

// The visible card inside a row. A row of 400 by 86 gives a card of 368 by 76; the margins left
// over form the gaps between cards.
QRect cardRect(const QRect &row) { return row.adjusted(kMarginH, kMarginV, -kMarginH, -kMarginV); }

}  // namespace transfer_delegate_detail

// The model is kept as a plain pointer and used in painting, sizing and event handling, so it must
// outlive the delegate.
TransferTaskDelegate::TransferTaskDelegate(const TransferTaskModel *model, QObject *parent)
    : QStyledItemDelegate(parent), model_(model) {}

// Accepts indexes from two models. A row of a category list is first translated to its source row,
// while a row of the task model itself is used directly. An index of another model gives null, and
// callers must test for that.
const TaskListEntry *TransferTaskDelegate::entryOf(const QModelIndex &index) const {
  if (const auto *list = qobject_cast<const TransferCategoryList *>(index.model())) {
    return model_->entryAt(list->sourceRow(index.row()));
  }
  return index.model() == model_ ? model_->entryAt(index.row()) : nullptr;
}

const AppTheme &TransferTaskDelegate::themeFor(const QStyleOptionViewItem &option) const {
  return themeOf(option.widget);
}

// Doubles as the test for whether the pill reacts to taps: editorEvent treats an empty text as "no
// pill action". Adding a text for another status therefore makes its pill tappable as well.
QString TransferTaskDelegate::pillTooltip(const TaskListEntry &entry) {
  if (entry.task.status == TaskStatus::downloading) return QStringLiteral("点击暂停");
  if (entry.task.status == TaskStatus::paused) return QStringLiteral("点击继续");
  return {};
}

QSize TransferTaskDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  // The special rows are handled before looking up an entry, as they have their own heights. A
  // leading row without a height function gets 0.
  if (index.data(TransferCategoryList::LeadingRowRole).toBool()) {
    return QSize(option.rect.width() > 0 ? option.rect.width() : 480, leadingRowHeight_ ? leadingRowHeight_() : 0);
  }
  if (index.data(TransferCategoryList::TrailingRowRole).toBool()) {
    return QSize(option.rect.width() > 0 ? option.rect.width() : 480, trailingRowHeight_);
  }
  const TaskListEntry *entry = entryOf(index);
  int height = transfer_delegate_detail::kBaseHeight + 2 * transfer_delegate_detail::kMarginV;
  // The height depends on the status and on whether a hint exists, so a change in either changes
  // the size of the row.
  if (entry && entry->task.status == TaskStatus::downloading) {
    height += transfer_delegate_detail::kBarBlock;
    if (model_->lowSourceHintOf(*entry)) height += transfer_delegate_detail::kHintBlock;
  }
  // 480 stands in when the option carries no usable width yet.
  return QSize(option.rect.width() > 0 ? option.rect.width() : 480, height);
}

// Anchors the pill to the card's top right corner, growing leftwards with its label. The label is
// built from the same status, fetching flag and progress as in paint, so the tap area matches the
// drawn pill. Without an entry the result is an empty rectangle, which contains no point.
QRect TransferTaskDelegate::pillRect(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const TaskListEntry *entry = entryOf(index);
  if (!entry) return {};
  const QRect card = transfer_delegate_detail::cardRect(option.rect);
  const QString label = taskStatusLabel(entry->task.status, model_->fetching(entry->task.id), entry->task.progress);
  const QSize size = StatusPill::sizeFor(label, themeFor(option));
  return QRect(card.right() - transfer_delegate_detail::kPad - size.width(),
               card.top() + transfer_delegate_detail::kPad, size.width(), size.height());
}

void TransferTaskDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
  const TaskListEntry *entry = entryOf(index);
  if (!entry) return;
  const AppTheme &theme = themeFor(option);
  const Task &task = entry->task;
  const QRect card = transfer_delegate_detail::cardRect(option.rect);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);

  BoxDecoration box = appCardDecoration(theme);
  box.radius = ThemeMetrics::cardRadius;
  paintBoxDecoration(*painter, QRectF(card), box);

  const bool fetching = model_->fetching(task.id);
  const QColor tone = taskStatusColor(theme, task.status);
  const QRect pill = pillRect(option, index);
  const QString label = taskStatusLabel(task.status, fetching, task.progress);
  StatusPill::paint(*painter, QRectF(pill), label, tone, theme);

  // Under the pill: the speed of a download, or the short reason of a failure.
  const int contentLeft = card.left() + transfer_delegate_detail::kPad;
  // This column is set aside even when there is nothing to write in it. The text on the left ends
  // 10 pixels before the pill or this column, whichever starts further left. With card.right() at
  // 500 the column starts at 382; a pill 60 wide starts at 426, so the text ends at 372, but a
  // pill 120 wide starts at 366 and moves that to 356.
  const int trailingLeft = card.right() - transfer_delegate_detail::kPad - transfer_delegate_detail::kTrailingWidth;
  const TextStyle small = theme.text.bodySmall;
  QString trailing;
  if (task.status == TaskStatus::downloading) trailing = formatSpeed(task.speed);
  if (task.status == TaskStatus::failed) trailing = taskErrorShortLabel(task);
  if (!trailing.isEmpty()) {
    const QRectF under(trailingLeft, pill.bottom() + 6, transfer_delegate_detail::kTrailingWidth, small.lineHeightPx());
    // Capped at the column's width, so longer text is elided. A text 60 wide in the 104 column
    // starts 44 pixels in and ends flush with the pill's right edge.
    const qreal width = std::min<qreal>(textWidth(trailing, small), under.width());
    drawElidedText(*painter, QRectF(under.right() - width, under.top(), width, under.height()), trailing, small,
                   task.status == TaskStatus::failed ? tone : theme.colors.onSurfaceVariant,
                   Qt::AlignRight | Qt::AlignVCenter);
  }

  // Title line: the file name, then the percent unless the task has finished.
  const int textRight = std::min(pill.left(), trailingLeft) - 10;
  const TextStyle title = theme.text.titleMedium.withSize(15).withWeight(600);
  const bool finished =
      task.status == TaskStatus::completed || task.status == TaskStatus::failed || task.status == TaskStatus::deleted;
  // One fraction feeds both the percent text and the bar further down, which keeps the two in
  // agreement.
  const double clamped = GradientProgressBar::shownFraction(task.progress);
  int titleRight = textRight;
  if (!finished) {
    const QString percent = Format::percent(clamped);
    const TextStyle bold = title.withWeight(700);
    const qreal w = textWidth(percent, bold);
    // The percent is placed first, because its measured width decides how much room the file name
    // has. The extra pixel gives slack for rounding, so the text is not elided in its own box.
    drawElidedText(*painter,
                   QRectF(textRight - w, card.top() + transfer_delegate_detail::kPad, w + 1, bold.lineHeightPx()),
                   percent, bold, tone, Qt::AlignRight | Qt::AlignVCenter);
    titleRight = int(textRight - w - 8);
  }
  drawElidedText(
      *painter,
      QRectF(contentLeft, card.top() + transfer_delegate_detail::kPad, titleRight - contentLeft, title.lineHeightPx()),
      entry->fileName, title, theme.colors.onSurface, Qt::AlignLeft | Qt::AlignVCenter);

  // Status line: the long form when it fits, else the short one.
  const std::optional<int> position = model_->queuePosition(task.id);
  const QString longLine = taskStatusLine(*entry, position, true);
  const qreal lineWidth = textRight - contentLeft;
  // Only the remaining time is dropped to save room. If lineWidth is 300 and the long form
  // measures 310, the short form is used, and it is elided in turn should it still be too wide.
  const QString line = textWidth(longLine, small) <= lineWidth ? longLine : taskStatusLine(*entry, position, false);
  const qreal lineTop = card.top() + transfer_delegate_detail::kPad + title.lineHeightPx() + 8;
  drawElidedText(*painter, QRectF(contentLeft, lineTop, lineWidth, small.lineHeightPx()), line, small,
                 theme.colors.onSurfaceVariant, Qt::AlignLeft | Qt::AlignVCenter);

  if (task.status == TaskStatus::downloading) {
    // The bar starts where the base height of 76 ends, inside the block that sizeHint adds for
    // downloading tasks.
    const QRectF bar(contentLeft, card.top() + transfer_delegate_detail::kBaseHeight,
                     card.width() - 2 * transfer_delegate_detail::kPad, transfer_delegate_detail::kBarHeight);
    QPainterPath track;
    track.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    painter->fillPath(track, theme.colors.surfaceContainerHighest);
    if (clamped > 0) {
      // The fill is at least as wide as it is high, so its rounded ends keep their shape. On a bar
      // 400 wide, 1 percent would be 4 pixels and is drawn as 6; zero progress draws no fill.
      const QRectF fill(bar.left(), bar.top(), std::max(bar.height(), bar.width() * clamped), bar.height());
      QPainterPath filled;
      filled.addRoundedRect(fill, fill.height() / 2, fill.height() / 2);
      // The gradient spans the filled part and not the track, so the end colour sits at the tip at
      // any progress.
      QLinearGradient gradient(fill.topLeft(), fill.topRight());
      gradient.setColorAt(0, theme.kit.progressStart);
      gradient.setColorAt(1, theme.kit.progressEnd);
      painter->fillPath(filled, gradient);
    }
    // This must ask the same question as sizeHint, which reserves the space. The hint starts at 76
    // + 6 + 6 = 88 below the card's top, and the card is 110 high with the hint but only 90
    // without it.
    if (const auto hint = model_->lowSourceHintOf(*entry)) {
      drawElidedText(*painter, QRectF(contentLeft, bar.bottom() + 6, bar.width(), small.lineHeightPx()), *hint, small,
                     StatusTone::color(theme, StatusTone::needsAction), Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  painter->restore();
}

bool TransferTaskDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) {
  const TaskListEntry *entry = entryOf(index);
  // Only a pill with a tooltip text shows one; elsewhere on the row any tip still open is hidden
  // and the base class takes over.
  if (entry && event->type() == QEvent::ToolTip && pillRect(option, index).contains(event->pos())) {
    const QString tip = pillTooltip(*entry);
    if (!tip.isEmpty()) {
      QToolTip::showText(event->globalPos(), tip, view);
      return true;
    }
  }
  QToolTip::hideText();
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void TransferTaskDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &) const {
  editor->setGeometry(option.rect);
}

bool TransferTaskDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) {
  // Taps count on release; the other events keep the base class's behaviour.
  if (event->type() != QEvent::MouseButtonRelease) return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto *mouse = static_cast<QMouseEvent *>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const TaskListEntry *entry = entryOf(index);
  if (!entry) return false;
  // Copied before emitting, since a connected slot may change the model and leave the entry
  // pointer dangling.
  const QString id = entry->task.id;
  // The pill lies inside the card, so it is tested first. A pill without an action falls through
  // to the card test and counts as a tap on the row.
  if (!pillTooltip(*entry).isEmpty() && pillRect(option, index).contains(mouse->position().toPoint())) {
    emit pillTapped(id);
  } else if (transfer_delegate_detail::cardRect(option.rect).contains(mouse->position().toPoint())) {
    emit rowTapped(id);
  }
  // A left release on a task row is consumed even in the margin around the card, where no signal
  // is sent.
  return true;
}

}  // namespace ovra
