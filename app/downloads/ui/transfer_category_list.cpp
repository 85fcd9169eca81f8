/*
 * Keeps one category's share of the task model in rows_, an ascending vector of source row
 * numbers. Source signals are translated into this list's own insert, remove, move and data
 * signals, and rows_ is renumbered as source rows shift. An optional leading and trailing row wrap
 * the tasks, so a position in rows_ becomes a row here by adding lead(). The binary searches rely
 * on the ascending order, which the handlers have to restore.
 */
#include "app/downloads/ui/transfer_task_model.h"

#include <algorithm>

namespace ovra {

TransferCategoryList::TransferCategoryList(TransferCategory category, TransferTaskModel *source, QObject *parent)
    : QAbstractListModel(parent), category_(category), source_(source) {
  // The reset opens before the source changes and closes after rows_ is rebuilt, so the stale row
  // numbers in between fall inside the reset.
  connect(source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(source_, &QAbstractItemModel::modelReset, this, [this] {
    rebuild();
    endResetModel();
  });
  // The model never changes its layout wholesale; should it, this list follows as a reset.
  connect(source_, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { beginResetModel(); });
  connect(source_, &QAbstractItemModel::layoutChanged, this, [this] {
    rebuild();
    endResetModel();
  });
  connect(source_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) { onDataChanged(topLeft, bottomRight); });
  connect(source_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); });
  connect(source_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex &, int first, int last) { onRowsAboutToBeRemoved(first, last); });
  connect(source_, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex &, int first, int last) { onRowsRemoved(first, last); });
  connect(source_, &QAbstractItemModel::rowsAboutToBeMoved, this,
          [this](const QModelIndex &, int from, int, const QModelIndex &, int destination) {
            onRowsAboutToBeMoved(from, destination);
          });
  connect(source_, &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex &, int from, int, const QModelIndex &, int destination) {
            onRowsMoved(from, destination);
          });
  rebuild();
}

bool TransferCategoryList::accepts(int sourceRow) const {
  const TaskListEntry *entry = source_->entryAt(sourceRow);
  return entry && belongsTo(entry->task, category_);
}

// Gives the place of a source row or, if it is absent, the place where it would go: with rows_ {2,
// 5, 9}, 5 gives 1, 6 gives 2 and 10 gives 3.
int TransferCategoryList::lowerBound(int sourceRow) const {
  return int(std::lower_bound(rows_.begin(), rows_.end(), sourceRow) - rows_.begin());
}

void TransferCategoryList::rebuild() {
  rows_.clear();
  for (int row = 0; row < source_->rowCount(); ++row) {
    if (accepts(row)) rows_.push_back(row);
  }
}

void TransferCategoryList::setLeadingRow(bool present) {
  if (present == leading_) return;
  if (present) {
    beginInsertRows(QModelIndex(), 0, 0);
    leading_ = true;
    endInsertRows();
  } else {
    beginRemoveRows(QModelIndex(), 0, 0);
    leading_ = false;
    endRemoveRows();
  }
}

void TransferCategoryList::setTrailingRow(bool present) {
  if (present == trailing_) return;
  // The count leaves out the trailing row, so this is its place for insertion and removal alike.
  const int row = int(rows_.size()) + lead();
  if (present) {
    beginInsertRows(QModelIndex(), row, row);
    trailing_ = true;
    endInsertRows();
  } else {
    beginRemoveRows(QModelIndex(), row, row);
    trailing_ = false;
    endRemoveRows();
  }
}

// Gives -1 for the leading row, the trailing row and rows out of range.
int TransferCategoryList::sourceRow(int row) const {
  const int at = row - lead();
  return at >= 0 && at < int(rows_.size()) ? rows_[std::size_t(at)] : -1;
}

QModelIndex TransferCategoryList::indexOfSourceRow(int sourceRow) const {
  const int at = lowerBound(sourceRow);
  if (at >= int(rows_.size()) || rows_[std::size_t(at)] != sourceRow) return {};
  return index(at + lead());
}

int TransferCategoryList::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(rows_.size()) + lead() + (trailing_ ? 1 : 0);
}

QVariant TransferCategoryList::data(const QModelIndex &index, int role) const {
  if (!index.isValid()) return {};
  if (leading_ && index.row() == 0) return role == LeadingRowRole ? QVariant(true) : QVariant();
  if (trailing_ && index.row() == int(rows_.size()) + lead())
    return role == TrailingRowRole ? QVariant(true) : QVariant();
  if (role == LeadingRowRole || role == TrailingRowRole) return false;
  const int row = sourceRow(index.row());
  return row < 0 ? QVariant() : source_->data(source_->index(row), role);
}

// Neighbouring rows that stay are reported as one range, flushed before a row leaves or joins
// because that shifts later positions. With rows_ {0, 1, 2}, no leading row and source row 1
// leaving, the list reports 0, removes 1 and then reports source row 2 at its new position 1.
void TransferCategoryList::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight) {
  // Membership follows the status; a change that keeps a row in place normally keeps its category too,
  // but a row that no longer (or now) belongs leaves (or joins) here.
  std::optional<int> runStart;
  int runEnd = -1;
  const auto flush = [&] {
    if (runStart) emit dataChanged(index(*runStart), index(runEnd));
    runStart.reset();
  };
  for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
    const int at = lowerBound(row);
    const bool present = at < int(rows_.size()) && rows_[std::size_t(at)] == row;
    const bool belongs = accepts(row);
    if (present && belongs) {
      const int here = at + lead();
      if (runStart && here != runEnd + 1) flush();
      if (!runStart) runStart = here;
      runEnd = here;
    } else if (present) {
      flush();
      beginRemoveRows(QModelIndex(), at + lead(), at + lead());
      rows_.erase(rows_.begin() + at);
      endRemoveRows();
    } else if (belongs) {
      flush();
      beginInsertRows(QModelIndex(), at + lead(), at + lead());
      rows_.insert(rows_.begin() + at, row);
      endInsertRows();
    }
  }
  flush();
}

// Later rows are renumbered even if none of the new ones belongs here. With rows_ {1, 4} and
// source rows 2 to 3 inserted, 4 becomes 6; if both belong, the result is {1, 2, 3, 6}.
void TransferCategoryList::onRowsInserted(int first, int last) {
  const int count = last - first + 1;
  const int at = lowerBound(first);
  for (std::size_t i = std::size_t(at); i < rows_.size(); ++i) rows_[i] += count;
  std::vector<int> added;
  for (int row = first; row <= last; ++row) {
    if (accepts(row)) added.push_back(row);
  }
  if (added.empty()) return;
  beginInsertRows(QModelIndex(), at + lead(), at + lead() + int(added.size()) - 1);
  rows_.insert(rows_.begin() + at, added.begin(), added.end());
  endInsertRows();
}

// Removing source rows 3 to 5 from {1, 3, 4, 7} takes positions 1 and 2. The removal stays open
// until the source has dropped its rows and onRowsRemoved() has renumbered 7 to 4.
void TransferCategoryList::onRowsAboutToBeRemoved(int first, int last) {
  const int from = lowerBound(first);
  const int to = lowerBound(last + 1);
  removing_ = to > from;
  if (!removing_) return;
  beginRemoveRows(QModelIndex(), from + lead(), to + lead() - 1);
  rows_.erase(rows_.begin() + from, rows_.begin() + to);
}

void TransferCategoryList::onRowsRemoved(int first, int last) {
  const int count = last - first + 1;
  for (std::size_t i = std::size_t(lowerBound(first)); i < rows_.size(); ++i) rows_[i] -= count;
  if (std::exchange(removing_, false)) endRemoveRows();
}

// Membership is noted before the move, because accepts() reads the row's new content afterwards.
void TransferCategoryList::onRowsAboutToBeMoved(int from, int) {
  const int at = lowerBound(from);
  movingFrom_ = from;
  movingWasAccepted_ = at < int(rows_.size()) && rows_[std::size_t(at)] == from;
}

// The destination counts rows as they stood before the move: moving 2 to destination 5 leaves the
// row at 4. Old and new membership then decide between a move, a removal, an insertion or no
// signal.
void TransferCategoryList::onRowsMoved(int from, int destination) {
  // The model moves one row at a time; it now sits at `to` with its new content.
  const int to = destination > from ? destination - 1 : destination;
  const bool was = movingWasAccepted_ && movingFrom_ == from;
  const bool is = accepts(to);
  movingFrom_ = -1;
  // For a move from 1 to 3, row 1 becomes 3, 2 becomes 1, 3 becomes 2 and 4 stays.
  const auto shifted = [from, to](int row) {
    if (row == from) return to;
    if (from < to && row > from && row <= to) return row - 1;
    if (to < from && row >= to && row < from) return row + 1;
    return row;
  };
  // First the rows as they stand here, each pointing at its row in the model's new order, so the views
  // read the right tasks while they hear of the change; the moved row keeps its old place for now.
  const int oldAt = was ? lowerBound(from) : -1;
  for (int &row : rows_) row = shifted(row);
  // Without the moved row the numbers are ascending again, so its new place can be searched for.
  std::vector<int> others = rows_;
  if (was) others.erase(others.begin() + oldAt);
  const int newAt = int(std::lower_bound(others.begin(), others.end(), to) - others.begin());
  if (was && is) {
    // Qt rejects a move onto the same place; in that case the renumbered rows_ is already in
    // order.
    if (newAt != oldAt) {
      // The target also counts the row still in its old place: going from position 0 to 2 means a
      // target of 3.
      beginMoveRows(QModelIndex(), oldAt + lead(), oldAt + lead(), QModelIndex(),
                    (newAt > oldAt ? newAt + 1 : newAt) + lead());
      others.insert(others.begin() + newAt, to);
      rows_ = std::move(others);
      endMoveRows();
    }
    // The moved row may have new content, so it is reported even when its position here is
    // unchanged.
    emit dataChanged(index(newAt + lead()), index(newAt + lead()));
  } else if (was) {
    beginRemoveRows(QModelIndex(), oldAt + lead(), oldAt + lead());
    rows_ = std::move(others);
    endRemoveRows();
  } else if (is) {
    beginInsertRows(QModelIndex(), newAt + lead(), newAt + lead());
    others.insert(others.begin() + newAt, to);
    rows_ = std::move(others);
    endInsertRows();
  }
}

}  // namespace ovra
