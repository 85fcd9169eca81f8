#include "app/downloads/ui/transfer_task_model.h"

#include <algorithm>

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

int TransferTaskModel::shapeOf(const TaskListEntry& entry) const {
  if (entry.task.status != TaskStatus::downloading) return 0;
  return lowSourceHintOf(entry) ? 2 : 1;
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

void TransferTaskModel::emitRow(int row) { emitRows({row}); }

void TransferTaskModel::emitRows(std::vector<int> rows) {
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  bool heights = false;
  for (int row : rows) {
    const int shape = shapeOf(entries_[std::size_t(row)]);
    if (shape != shapes_[std::size_t(row)]) {
      shapes_[std::size_t(row)] = shape;
      heights = true;
    }
  }
  // One signal per run of neighbouring rows.
  std::size_t start = 0;
  for (std::size_t i = 1; i <= rows.size(); ++i) {
    if (i < rows.size() && rows[i] == rows[i - 1] + 1) continue;
    emit dataChanged(index(rows[start]), index(rows[i - 1]));
    start = i;
  }
  if (heights) emit rowHeightsChanged();
}

void TransferTaskModel::reindex(int from, int to) {
  for (int row = std::max(0, from); row <= to && row < int(entries_.size()); ++row) {
    rows_.insert(entries_[std::size_t(row)].task.id, row);
  }
}

void TransferTaskModel::resetTo(std::vector<TaskListEntry> sorted, std::vector<TransferOrderKey> keys) {
  beginResetModel();
  entries_ = std::move(sorted);
  keys_ = std::move(keys);
  shapes_.assign(entries_.size(), 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) shapes_[i] = shapeOf(entries_[i]);
  rows_.clear();
  rows_.reserve(qsizetype(entries_.size()));
  reindex(0, int(entries_.size()) - 1);
  ++resets_;
  endResetModel();
}

int TransferTaskModel::insertionRow(const TransferOrderKey& key) const {
  return int(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
}

void TransferTaskModel::moveRow(int from, TaskListEntry entry, TransferOrderKey key) {
  // Where the row lands once it is out of the list; the list stays in key order at every step.
  const auto without = [this, from](const TransferOrderKey& k) {
    const int at = int(std::lower_bound(keys_.begin(), keys_.end(), k) - keys_.begin());
    return at > from ? at - 1 : at;
  };
  const int to = without(key);
  if (to == from) {
    entries_[std::size_t(from)] = std::move(entry);
    keys_[std::size_t(from)] = std::move(key);
    emitRow(from);
    return;
  }
  beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
  entries_.erase(entries_.begin() + from);
  keys_.erase(keys_.begin() + from);
  const int shape = shapes_[std::size_t(from)];
  shapes_.erase(shapes_.begin() + from);
  entries_.insert(entries_.begin() + to, std::move(entry));
  keys_.insert(keys_.begin() + to, std::move(key));
  shapes_.insert(shapes_.begin() + to, shape);
  reindex(std::min(from, to), std::max(from, to));
  endMoveRows();
  emitRow(to);
}

void TransferTaskModel::setEntries(std::vector<TaskListEntry> incoming) {
  const QDateTime now = clock_->nowUtc();
  std::vector<TransferOrderKey> incomingKeys;
  incomingKeys.reserve(incoming.size());
  for (const TaskListEntry& e : incoming) incomingKeys.push_back(transferOrderKey(e.task, now));

  if (entries_.empty()) {
    // The first list (or one after everything was gone): one reset, rows in order.
    std::vector<std::size_t> order(incoming.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&incomingKeys](std::size_t a, std::size_t b) {
      return incomingKeys[a] < incomingKeys[b];
    });
    std::vector<TaskListEntry> sorted;
    std::vector<TransferOrderKey> keys;
    sorted.reserve(order.size());
    keys.reserve(order.size());
    for (std::size_t i : order) {
      sorted.push_back(std::move(incoming[i]));
      keys.push_back(std::move(incomingKeys[i]));
    }
    const bool changed = !sorted.empty() || resets_ == 0;
    if (changed) {
      resetTo(std::move(sorted), std::move(keys));
      trackFetching();
      emit listReset();
    }
    return;
  }

  QHash<QString, int> byId;
  byId.reserve(qsizetype(incoming.size()));
  for (std::size_t i = 0; i < incoming.size(); ++i) byId.insert(incoming[i].task.id, int(i));

  // What each current row becomes: kept in place, moved, or gone; and which tasks are new.
  std::vector<int> gone;
  std::vector<int> moved;    // indexes into incoming
  std::vector<int> changed;  // rows whose content changed in place
  std::vector<char> seen(incoming.size(), 0);
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    const auto found = byId.constFind(entries_[row].task.id);
    if (found == byId.cend()) {
      gone.push_back(int(row));
      continue;
    }
    const int i = *found;
    seen[std::size_t(i)] = 1;
    if (!(incomingKeys[std::size_t(i)] == keys_[row])) {
      moved.push_back(i);
    } else if (!(incoming[std::size_t(i)] == entries_[row])) {
      changed.push_back(int(row));
    }
  }
  std::vector<int> added;
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    if (!seen[i]) added.push_back(int(i));
  }

  if (int(moved.size() + added.size()) > kMaxSingleRowChanges) {
    // A mass change (pause all, a large resource added): one reset beats thousands of row signals.
    std::vector<std::size_t> order(incoming.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&incomingKeys](std::size_t a, std::size_t b) {
      return incomingKeys[a] < incomingKeys[b];
    });
    std::vector<TaskListEntry> sorted;
    std::vector<TransferOrderKey> keys;
    for (std::size_t i : order) {
      sorted.push_back(std::move(incoming[i]));
      keys.push_back(std::move(incomingKeys[i]));
    }
    resetTo(std::move(sorted), std::move(keys));
    trackFetching();
    emit listReset();
    return;
  }

  // In-place changes first, while the rows are where they were.
  for (int row : changed) {
    const int i = byId.value(entries_[std::size_t(row)].task.id);
    entries_[std::size_t(row)] = std::move(incoming[std::size_t(i)]);
  }
  emitRows(changed);

  // Gone rows, bottom up, one signal per run.
  for (std::size_t end = gone.size(); end > 0;) {
    std::size_t start = end - 1;
    while (start > 0 && gone[start - 1] == gone[start] - 1) --start;
    const int first = gone[start];
    const int last = gone[end - 1];
    beginRemoveRows(QModelIndex(), first, last);
    for (int row = first; row <= last; ++row) rows_.remove(entries_[std::size_t(row)].task.id);
    entries_.erase(entries_.begin() + first, entries_.begin() + last + 1);
    keys_.erase(keys_.begin() + first, keys_.begin() + last + 1);
    shapes_.erase(shapes_.begin() + first, shapes_.begin() + last + 1);
    reindex(first, int(entries_.size()) - 1);
    endRemoveRows();
    end = start;
  }

  for (int i : moved) {
    const int from = rows_.value(incoming[std::size_t(i)].task.id);
    moveRow(from, std::move(incoming[std::size_t(i)]), std::move(incomingKeys[std::size_t(i)]));
  }

  for (int i : added) {
    const int row = insertionRow(incomingKeys[std::size_t(i)]);
    beginInsertRows(QModelIndex(), row, row);
    const int shape = shapeOf(incoming[std::size_t(i)]);
    entries_.insert(entries_.begin() + row, std::move(incoming[std::size_t(i)]));
    keys_.insert(keys_.begin() + row, std::move(incomingKeys[std::size_t(i)]));
    shapes_.insert(shapes_.begin() + row, shape);
    reindex(row, int(entries_.size()) - 1);
    endInsertRows();
  }

  trackFetching();
  if (!gone.empty() || !moved.empty() || !added.empty()) emit listReset();
}

void TransferTaskModel::setSchedulerState(std::optional<DownloadSchedulerState> state) {
  if (state == state_) return;
  const std::optional<DownloadSchedulerState> before = state_;
  state_ = std::move(state);
  std::vector<int> rows;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const QString& id = entries_[i].task.id;
    if (queuePositionOf(id, before) != queuePositionOf(id, state_)) rows.push_back(int(i));
  }
  emitRows(std::move(rows));
}

void TransferTaskModel::setSwarmBoard(SwarmBoard board) {
  if (board == board_) return;
  const SwarmBoard before = board_;
  board_ = std::move(board);
  std::vector<int> rows;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Task& t = entries_[i].task;
    if (!t.isSubmitted()) continue;
    if (before.value(*t.engineTaskId) != board_.value(*t.engineTaskId) ||
        before.contains(*t.engineTaskId) != board_.contains(*t.engineTaskId)) {
      rows.push_back(int(i));
    }
  }
  emitRows(std::move(rows));
}

void TransferTaskModel::trackFetching() {
  const Instant now = clock_->now();
  std::vector<int> cleared;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Task& t = entries_[i].task;
    if (t.status == TaskStatus::downloading && t.speed <= 0) {
      if (!stalledSince_.contains(t.id)) stalledSince_.insert(t.id, now);
    } else if (!stalledSince_.isEmpty() && stalledSince_.remove(t.id)) {
      if (fetching_.remove(t.id)) cleared.push_back(int(i));
    }
  }
  for (auto it = stalledSince_.begin(); it != stalledSince_.end();) {
    if (rows_.contains(it.key())) {
      ++it;
    } else {
      fetching_.remove(it.key());
      it = stalledSince_.erase(it);
    }
  }
  emitRows(std::move(cleared));
  checkFetching();
}

void TransferTaskModel::checkFetching() {
  const Instant now = clock_->now();
  std::optional<qint64> nextInMs;
  std::vector<int> rows;
  for (auto it = stalledSince_.cbegin(); it != stalledSince_.cend(); ++it) {
    if (fetching_.contains(it.key())) continue;
    const qint64 elapsedMs = (now - it.value()).count() / 1000;
    if (elapsedMs >= kFetchingAfterMs) {
      fetching_.insert(it.key());
      const int row = rowOf(it.key());
      if (row >= 0) rows.push_back(row);
    } else {
      const qint64 left = kFetchingAfterMs - elapsedMs;
      nextInMs = nextInMs ? std::min(*nextInMs, left) : left;
    }
  }
  emitRows(std::move(rows));
  if (nextInMs) {
    timer_.start(int(*nextInMs));
  } else {
    timer_.stop();
  }
}

}  // namespace ovra
