#pragma once
// The transfer page's one list model: every task of the user as a row keyed by task id, in transfer
// order. Rows move (a reset) only when the list's signature changes; any other change of a row, its
// queue position or its torrent's sources is a dataChanged of that row alone. One timer runs the rule
// that a download without speed for 30 s reads "正在获取资源".

#include "app/core/clock.h"
#include "app/downloads/ui/transfer_rules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <optional>
#include <vector>

namespace ovra {

class TransferTaskModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr qint64 kFetchingAfterMs = 30000;
  enum Role { TaskIdRole = Qt::UserRole + 1, StatusRole, FetchingRole, QueuePositionRole, LowSourceHintRole };

  explicit TransferTaskModel(const Clock* clock = nullptr, QObject* parent = nullptr);

  void setEntries(std::vector<TaskListEntry> entries);
  void setSchedulerState(std::optional<DownloadSchedulerState> state);
  void setSwarmBoard(SwarmBoard board);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const TaskListEntry* entryAt(int row) const;
  const TaskListEntry* entryById(const QString& taskId) const;
  int rowOf(const QString& taskId) const { return rows_.value(taskId, -1); }
  const std::vector<TaskListEntry>& entries() const { return entries_; }
  bool fetching(const QString& taskId) const;
  std::optional<int> queuePosition(const QString& taskId) const;
  std::optional<SwarmStatus> swarmOf(const TaskListEntry& entry) const;
  std::optional<QString> lowSourceHintOf(const TaskListEntry& entry) const;
  const std::optional<DownloadSchedulerState>& schedulerState() const { return state_; }
  const QString& signature() const { return signature_; }
  int resetCount() const { return resets_; }
  // Applies the 30 s rule now (the timer calls it; tests on virtual time call it directly).
  void checkFetching();

 signals:
  void listReset();

 private:
  void trackFetching();
  void emitRow(int row);

  const Clock* clock_;
  std::vector<TaskListEntry> entries_;
  QHash<QString, int> rows_;
  QString signature_;
  std::optional<DownloadSchedulerState> state_;
  SwarmBoard board_;
  QHash<QString, Instant> stalledSince_;  // downloading at speed 0 since
  QSet<QString> fetching_;
  QTimer timer_;
  int resets_ = 0;
};

// One category's rows of the model, in the model's order.
class TransferCategoryFilter : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  TransferCategoryFilter(TransferCategory category, QObject* parent = nullptr);
  TransferCategory category() const { return category_; }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  TransferCategory category_;
};

}  // namespace ovra
