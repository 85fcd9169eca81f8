#pragma once
// The transfer page's one list model: every task of the user as a row keyed by task id, in transfer
// order. A new list is compared with the rows by task id and order key: a row whose key is unchanged
// but whose content changed is a dataChanged of that row alone; only a changed key moves its row, and
// only new or gone tasks insert or remove rows. One timer runs the rule that a download without speed
// for 30 s reads "正在获取资源".

#include "app/core/clock.h"
#include "app/downloads/domain/tasks/task_list_changes.h"
#include "app/downloads/ui/transfer_rules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <optional>
#include <vector>

namespace ovra {

class TransferTaskModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr qint64 kFetchingAfterMs = 30000;
  // Past this many moved or inserted rows in one update a reset is cheaper than one signal per row.
  static constexpr int kMaxSingleRowChanges = 256;
  enum Role { TaskIdRole = Qt::UserRole + 1, StatusRole, FetchingRole, QueuePositionRole, LowSourceHintRole };

  explicit TransferTaskModel(const Clock *clock = nullptr, QObject *parent = nullptr);

  void setEntries(std::vector<TaskListEntry> entries);
  // Applies a link of the change chain: when it follows the last one applied, only its changed, new and
  // gone tasks are looked at (and the few rows whose place depends on the time); otherwise, or for a
  // mass change, the whole list goes through setEntries.
  void applyChanges(const TaskListChanges &changes);
  void setSchedulerState(std::optional<DownloadSchedulerState> state);
  void setSwarmBoard(SwarmBoard board);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

  const TaskListEntry *entryAt(int row) const;
  const TaskListEntry *entryById(const QString &taskId) const;
  int rowOf(const QString &taskId) const { return rows_.value(taskId, -1); }
  const std::vector<TaskListEntry> &entries() const { return entries_; }
  bool fetching(const QString &taskId) const;
  std::optional<int> queuePosition(const QString &taskId) const;
  std::optional<SwarmStatus> swarmOf(const TaskListEntry &entry) const;
  std::optional<QString> lowSourceHintOf(const TaskListEntry &entry) const;
  const std::optional<DownloadSchedulerState> &schedulerState() const { return state_; }
  int resetCount() const { return resets_; }
  // Applies the 30 s rule now (the timer calls it; tests on virtual time call it directly).
  void checkFetching();

 signals:
  // The set of tasks or their order changed (the category counts follow it).
  void listReset();

 private:
  // Puts the entries in key order in one reset (the keys are parallel to the entries).
  void resetTo(std::vector<TaskListEntry> entries, std::vector<TransferOrderKey> keys);
  void reindex(int from, int to);
  int insertionRow(const TransferOrderKey &key) const;
  void moveRow(int from, TaskListEntry entry, TransferOrderKey key);
  void emitRows(std::vector<int> rows);
  void emitRow(int row);
  void trackFetching();
  // The 30 s rule's bookkeeping for one row; a row that stops stalling is added to cleared.
  void trackFetchingOf(int row, std::vector<int> &cleared);
  void forgetFetching(const QString &taskId);
  void removeRows(std::vector<int> gone);
  void insertEntry(TaskListEntry entry, TransferOrderKey key);
  void noteTimedKey(const Task &task, const QDateTime &now);

  const Clock *clock_;
  std::vector<TaskListEntry> entries_;
  std::vector<TransferOrderKey> keys_;  // parallel to entries_, ascending
  QHash<QString, int> rows_;
  std::optional<DownloadSchedulerState> state_;
  SwarmBoard board_;
  QHash<QString, Instant> stalledSince_;  // downloading at speed 0 since
  QSet<QString> fetching_;
  QTimer timer_;
  int resets_ = 0;
  quint64 listVersion_ = 0;  // the change chain's link last applied; 0: the rows came from elsewhere
  QSet<QString> timedKeys_;  // tasks whose order key changes with the time (an acceleration running)
};

// One category's rows of the model in the model's order, optionally after one leading row and before
// one trailing row, each holding a widget of the page (the display-ad slot, the end-of-list marker).
// Follows the model's inserts, removals, moves and changes row by row.
class TransferCategoryList : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { LeadingRowRole = TransferTaskModel::LowSourceHintRole + 1, TrailingRowRole };

  TransferCategoryList(TransferCategory category, TransferTaskModel *source, QObject *parent = nullptr);
  TransferCategory category() const { return category_; }

  void setLeadingRow(bool present);
  bool hasLeadingRow() const { return leading_; }
  void setTrailingRow(bool present);
  bool hasTrailingRow() const { return trailing_; }
  // The tasks of the category (the leading row not counted).
  int taskCount() const { return int(rows_.size()); }
  // The model's row of a row here, or -1 for the leading and the trailing row.
  int sourceRow(int row) const;
  QModelIndex indexOfSourceRow(int sourceRow) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

 private:
  bool accepts(int sourceRow) const;
  int lead() const { return leading_ ? 1 : 0; }
  // Position in rows_ of the first source row at or after sourceRow.
  int lowerBound(int sourceRow) const;
  void rebuild();
  void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
  void onRowsInserted(int first, int last);
  void onRowsAboutToBeRemoved(int first, int last);
  void onRowsRemoved(int first, int last);
  void onRowsAboutToBeMoved(int from, int destination);
  void onRowsMoved(int from, int destination);

  TransferCategory category_;
  TransferTaskModel *source_;
  std::vector<int> rows_;  // accepted source rows, ascending
  bool leading_ = false;
  bool trailing_ = false;
  bool removing_ = false;
  int movingFrom_ = -1;
  bool movingWasAccepted_ = false;
};

}  // namespace ovra
