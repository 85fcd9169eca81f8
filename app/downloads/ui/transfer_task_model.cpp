#include "app/downloads/ui/transfer_task_model.h"

namespace ovra {

TransferTaskModel::TransferTaskModel(const Clock* clock, QObject* parent)
    : QAbstractListModel(parent), clock_(clock ? clock : &Clock::system()) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &TransferTaskModel::checkFetching);
}

int TransferTaskModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

const TaskListEntry* TransferTaskModel::entryAt(int row) const {
  return row >= 0 && row < int(entries_.size()) ? &entries_[std::size_t(row)] : nullptr;
}

const TaskListEntry* TransferTaskModel::entryById(const QString& taskId) const { return entryAt(rowOf(taskId)); }

bool TransferTaskModel::fetching(const QString& taskId) const { return fetching_.contains(taskId); }

std::optional<int> TransferTaskModel::queuePosition(const QString& taskId) const { return queuePositionOf(taskId, state_); }

std::optional<SwarmStatus> TransferTaskModel::swarmOf(const TaskListEntry& entry) const {
  if (!entry.task.isSubmitted()) return std::nullopt;
  const auto found = board_.constFind(*entry.task.engineTaskId);
  if (found == board_.cend()) return std::nullopt;
  return *found;
}

std::optional<QString> TransferTaskModel::lowSourceHintOf(const TaskListEntry& entry) const {
  if (entry.task.status != TaskStatus::downloading) return std::nullopt;
  return lowSourceHint(swarmOf(entry), entry.task.speed, clock_->now());
}

QVariant TransferTaskModel::data(const QModelIndex& index, int role) const {
  const TaskListEntry* entry = entryAt(index.row());
  if (!entry) return {};
  switch (role) {
    case Qt::DisplayRole: return entry->fileName;
    case TaskIdRole: return entry->task.id;
    case StatusRole: return int(entry->task.status);
    case FetchingRole: return fetching(entry->task.id);
    case QueuePositionRole: {
      const auto position = queuePosition(entry->task.id);
      return position ? QVariant(*position) : QVariant();
    }
    case LowSourceHintRole: {
      const auto hint = lowSourceHintOf(*entry);
      return hint ? QVariant(*hint) : QVariant();
    }
    default: return {};
  }
}

void TransferTaskModel::emitRow(int row) {
  const QModelIndex at = index(row);
  emit dataChanged(at, at);
}

void TransferTaskModel::setEntries(std::vector<TaskListEntry> entries) {
  const QDateTime now = clock_->nowUtc();
  const QString signature = transferListSignature(entries, now);
  std::vector<TaskListEntry> sorted = sortedTransferEntries(std::move(entries), now);
  if (signature != signature_) {
    beginResetModel();
    entries_ = std::move(sorted);
    rows_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) rows_.insert(entries_[i].task.id, int(i));
    signature_ = signature;
    ++resets_;
    endResetModel();
    trackFetching();
    emit listReset();
    return;
  }
  // Same tasks in the same order: only rows whose content changed repaint.
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] == entries_[i]) continue;
    entries_[i] = std::move(sorted[i]);
    emitRow(int(i));
  }
  trackFetching();
}

void TransferTaskModel::setSchedulerState(std::optional<DownloadSchedulerState> state) {
  if (state == state_) return;
  const std::optional<DownloadSchedulerState> before = state_;
  state_ = std::move(state);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const QString& id = entries_[i].task.id;
    if (queuePositionOf(id, before) != queuePositionOf(id, state_)) emitRow(int(i));
  }
}

void TransferTaskModel::setSwarmBoard(SwarmBoard board) {
  if (board == board_) return;
  const SwarmBoard before = board_;
  board_ = std::move(board);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Task& t = entries_[i].task;
    if (!t.isSubmitted()) continue;
    if (before.value(*t.engineTaskId) != board_.value(*t.engineTaskId) ||
        before.contains(*t.engineTaskId) != board_.contains(*t.engineTaskId)) {
      emitRow(int(i));
    }
  }
}

void TransferTaskModel::trackFetching() {
  const Instant now = clock_->now();
  QSet<QString> present;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Task& t = entries_[i].task;
    present.insert(t.id);
    if (t.status == TaskStatus::downloading && t.speed <= 0) {
      if (!stalledSince_.contains(t.id)) stalledSince_.insert(t.id, now);
    } else {
      stalledSince_.remove(t.id);
      if (fetching_.remove(t.id)) emitRow(int(i));
    }
  }
  for (auto it = stalledSince_.begin(); it != stalledSince_.end();) {
    if (present.contains(it.key())) {
      ++it;
    } else {
      fetching_.remove(it.key());
      it = stalledSince_.erase(it);
    }
  }
  checkFetching();
}

void TransferTaskModel::checkFetching() {
  const Instant now = clock_->now();
  std::optional<qint64> nextInMs;
  for (auto it = stalledSince_.cbegin(); it != stalledSince_.cend(); ++it) {
    if (fetching_.contains(it.key())) continue;
    const qint64 elapsedMs = (now - it.value()).count() / 1000;
    if (elapsedMs >= kFetchingAfterMs) {
      fetching_.insert(it.key());
      const int row = rowOf(it.key());
      if (row >= 0) emitRow(row);
    } else {
      const qint64 left = kFetchingAfterMs - elapsedMs;
      nextInMs = nextInMs ? std::min(*nextInMs, left) : left;
    }
  }
  if (nextInMs) {
    timer_.start(int(*nextInMs));
  } else {
    timer_.stop();
  }
}

TransferCategoryFilter::TransferCategoryFilter(TransferCategory category, QObject* parent)
    : QSortFilterProxyModel(parent), category_(category) {}

bool TransferCategoryFilter::filterAcceptsRow(int row, const QModelIndex&) const {
  const auto* model = qobject_cast<const TransferTaskModel*>(sourceModel());
  const TaskListEntry* entry = model ? model->entryAt(row) : nullptr;
  return entry && belongsTo(entry->task, category_);
}

}  // namespace ovra
