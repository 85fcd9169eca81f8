/*
 * Lays widgets out in one full-width column where each item after the first starts a fixed overlap
 * above the foot of the one before. The size methods and setGeometry share itemHeight, so the
 * height asked of the parent matches what the items then take up. The layout owns its items until
 * takeAt hands them out.
 */
#include "app/growth/ui/welfare/overlap_column_layout.h"

#include <QWidget>

#include <algorithm>

namespace ovra {

OverlapColumnLayout::OverlapColumnLayout(QWidget *parent, int overlap) : QLayout(parent), overlap_(overlap) {
  // The sums and setGeometry work on the bare rectangle and leave margins out, so they have to
  // stay zero.
  setContentsMargins(0, 0, 0, 0);
}

OverlapColumnLayout::~OverlapColumnLayout() {
  // Deletes the layout items; the widgets they refer to belong to their parent widget.
  for (QLayoutItem *item : items_) delete item;
}

void OverlapColumnLayout::addItem(QLayoutItem *item) {
  items_.push_back(item);
  // Later items lie over earlier ones.
  if (QWidget *widget = item->widget()) widget->raise();
}

QLayoutItem *OverlapColumnLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem *OverlapColumnLayout::takeAt(int index) {
  // Qt empties a layout by calling this until it gets null, so an index out of range must not
  // fail. The caller owns the item it gets.
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem *item = items_[std::size_t(index)];
  items_.erase(items_.begin() + index);
  return item;
}

int OverlapColumnLayout::itemHeight(QLayoutItem *item, int width) const {
  const int wanted = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  return std::max(wanted, item->minimumSize().height());
}

int OverlapColumnLayout::heightForWidth(int width) const {
  int height = 0;
  // With heights 100, 80 and 60 and an overlap of 20 this gives 100 + 60 + 40 = 200.
  for (std::size_t i = 0; i < items_.size(); ++i) height += itemHeight(items_[i], width) - (i > 0 ? overlap_ : 0);
  return std::max(0, height);
}

QSize OverlapColumnLayout::sizeHint() const {
  int width = 0;
  for (QLayoutItem *item : items_) width = std::max(width, item->sizeHint().width());
  return QSize(width, heightForWidth(width));
}

QSize OverlapColumnLayout::minimumSize() const {
  int width = 0;
  for (QLayoutItem *item : items_) width = std::max(width, item->minimumSize().width());
  // Uses the current width when it is the larger, since wrapped text needs less height there than
  // at the narrowest width.
  return QSize(width, heightForWidth(std::max(width, geometry().width())));
}

void OverlapColumnLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  int top = rect.top();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The same heights of 100, 80 and 60 start at 0, 80 and 140. The height of rect is not used,
    // so spare room stays below the last item.
    if (i > 0) top -= overlap_;
    const int height = itemHeight(items_[i], rect.width());
    items_[i]->setGeometry(QRect(rect.left(), top, rect.width(), height));
    top += height;
  }
}

}  // namespace ovra
