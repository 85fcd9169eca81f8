#pragma once
// Paints one task row of the transfer page (the tile): title and percent, the status line (long, or short
// when the long one does not fit), the status pill with its tap target and tooltip, the speed or short
// failure label, the progress bar and the source hint. One painter for every row; no widget per row.

#include <QStyledItemDelegate>

#include <functional>

namespace ovra {

class AppTheme;
struct TaskListEntry;
class TransferTaskModel;

class TransferTaskDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TransferTaskDelegate(const TransferTaskModel *model, QObject *parent = nullptr);

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                 const QModelIndex &index) override;
  bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
  // A row's widget (the ad slot's holder) covers the whole row, not the text area of a plain item.
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const override;

  // The height of a list's leading row (the ad slot); none gives it no height.
  void setLeadingRowHeight(std::function<int()> height) { leadingRowHeight_ = std::move(height); }
  // The height of a list's trailing row (the end-of-list marker).
  void setTrailingRowHeight(int height) { trailingRowHeight_ = height; }

  // Where the pill of a row lies, for taps and tooltips.
  QRect pillRect(const QStyleOptionViewItem &option, const QModelIndex &index) const;
  static QString pillTooltip(const TaskListEntry &entry);

 signals:
  void pillTapped(const QString &taskId);
  void rowTapped(const QString &taskId);

 private:
  const TaskListEntry *entryOf(const QModelIndex &index) const;
  const AppTheme &themeFor(const QStyleOptionViewItem &option) const;

  const TransferTaskModel *model_;
  std::function<int()> leadingRowHeight_;
  int trailingRowHeight_ = 0;
};

}  // namespace ovra
