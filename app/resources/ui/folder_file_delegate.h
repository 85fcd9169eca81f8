#pragma once
// Paints the folder's file rows: group headers (the first one with the sort button), file rows framed in
// runs, with the kind tile, name, size and kind, and the status, progress, action or check mark.

#include <QStyledItemDelegate>

namespace ovra {

class FolderFileDelegate : public QStyledItemDelegate {
 public:
  static constexpr int kSide = 16;
  static constexpr int kTrailingWidth = 150;

  enum class Hit { none, row, sortButton, trailingAction };
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  // What a click at pos (in the row's rectangle) lands on.
  static Hit hitTest(const QModelIndex &index, const QRect &rowRect, const QPoint &pos);
};

}  // namespace ovra
