/*
 * Holds the rows in two parallel vectors sorted by key, with a hash from task id to row number,
 * and turns each update into the smallest set of Qt model signals. Updates come as a whole list or
 * as a link of changes; both sort tasks into changed in place, moved, added and gone, then apply
 * them in the order content, removals, moves, inserts, or fall back to one reset. Row numbers
 * shift between those steps, so later steps look rows up again by id. Once the rows are settled,
 * the stall bookkeeping is refreshed and the timer armed. Scheduler and swarm updates only mark
 * rows as changed.
 */
#include "app/downloads/ui/transfer_task_model.h"

#include <algorithm>

namespace ovra {

// A null clock falls back to the system clock, so clock_ is never null. The timer fires once per
// start, because checkFetching works out the next wait afresh each time.
TransferTaskModel::TransferTaskModel(const Clock *clock, QObject *parent)
    : QAbstractListModel(parent), clock_(clock ? clock : &Clock::system()) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &TransferTaskModel::checkFetching);
}

int TransferTaskModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

// The pointer leads into entries_, so it holds only until the next update of the rows. An
// out-of-range row gives nullptr, which is also how entryById answers for an unknown id, since
// rowOf then returns -1.
const TaskListEntry *TransferTaskModel::entryAt(int row) const {
  return row >= 0 && row < int(entries_.size()) ? &entries_[std::size_t(row)] : nullptr;
}

const TaskListEntry *TransferTaskModel::entryById(const QString &taskId) const { return entryAt(rowOf(taskId)); }

bool TransferTaskModel::fetching(const QString &taskId) const { return fetching_.contains(taskId); }

std::optional<int> TransferTaskModel::queuePosition(const QString &taskId) const {
  return queuePositionOf(taskId, state_);
}

// The isSubmitted check comes before engineTaskId is dereferenced. An empty result covers both a
// task not yet submitted and one the board has no entry for.
std::optional<SwarmStatus> TransferTaskModel::swarmOf(const TaskListEntry &entry) const {
  if (!entry.task.isSubmitted()) return std::nullopt;
  const auto found = board_.constFind(*entry.task.engineTaskId);
  if (found == board_.cend()) return std::nullopt;
  return *found;
}

std::optional<QString> TransferTaskModel::lowSourceHintOf(const TaskListEntry &entry) const {
  if (entry.task.status != TaskStatus::downloading) return std::nullopt;
  return lowSourceHint(swarmOf(entry), entry.task.speed, clock_->now());
}

QVariant TransferTaskModel::data(const QModelIndex &index, int role) const {
  const TaskListEntry *entry = entryAt(index.row());
  if (!entry) return {};
  switch (role) {
    case Qt::DisplayRole:
      return entry->fileName;
    case TaskIdRole:
      return entry->task.id;
    case StatusRole:
      return int(entry->task.status);
    case FetchingRole:
      return fetching(entry->task.id);
    case QueuePositionRole: {
      const auto position = queuePosition(entry->task.id);
      // An invalid QVariant means the task has no queue position, which a view can tell apart from
      // a position of 0.
      return position ? QVariant(*position) : QVariant();
    }
    case LowSourceHintRole: {
      const auto hint = lowSourceHintOf(*entry);
      return hint ? QVariant(*hint) : QVariant();
    }
    default:
      return {};
  }
}

void TransferTaskModel::emitRow(int row) { emitRows({row}); }

// Takes rows in any order and with repeats. For example {5, 2, 3, 3} becomes 2, 3, 5 and gives two
// signals, 2 to 3 and 5 to 5.
void TransferTaskModel::emitRows(std::vector<int> rows) {
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // One signal per run of neighbouring rows.
  std::size_t start = 0;
  // The loop goes one step past the last element, so the final run is sent as well.
  for (std::size_t i = 1; i <= rows.size(); ++i) {
    if (i < rows.size() && rows[i] == rows[i - 1] + 1) continue;
    emit dataChanged(index(rows[start]), index(rows[i - 1]));
    start = i;
  }
}

// Rewrites the row numbers of a range after the vectors have shifted. It never drops an id, so
// callers that delete rows must take those ids out of rows_ themselves. For an empty list to is -1
// and nothing runs.
void TransferTaskModel::reindex(int from, int to) {
  for (int row = std::max(0, from); row <= to && row < int(entries_.size()); ++row) {
    rows_.insert(entries_[std::size_t(row)].task.id, row);
  }
}

// Sorts a list of indexes instead of the entries, then carries out that order in place. With order
// {2, 0, 1}, entry 0 is held aside, row 0 takes entry 2, row 2 takes entry 1, and row 1 takes the
// held one, which closes the cycle.
void TransferTaskModel::resetTo(std::vector<TaskListEntry> entries, std::vector<TransferOrderKey> keys) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  // The rows take their places within the given lists, one cycle of the order at a time (row `at` gets
  // the entry at order[at]), so no second list of ten thousand entries is made beside them.
  std::vector<char> placed(order.size(), 0);
  for (std::size_t start = 0; start < order.size(); ++start) {
    // Skips rows already filled by an earlier cycle and rows that are in place from the start.
    if (placed[start] || order[start] == start) continue;
    TaskListEntry heldEntry = std::move(entries[start]);
    TransferOrderKey heldKey = std::move(keys[start]);
    for (std::size_t at = start;;) {
      placed[at] = 1;
      const std::size_t from = order[at];
      if (from == start) {
        entries[at] = std::move(heldEntry);
        keys[at] = std::move(heldKey);
        break;
      }
      entries[at] = std::move(entries[from]);
      keys[at] = std::move(keys[from]);
      at = from;
    }
  }
  beginResetModel();
  entries_ = std::move(entries);
  keys_ = std::move(keys);
  rows_.clear();
  rows_.reserve(qsizetype(entries_.size()));
  reindex(0, int(entries_.size()) - 1);
  ++resets_;
  endResetModel();
  // Runs after endResetModel because it may emit dataChanged, which must not happen in the middle
  // of a reset.
  trackFetching();
  emit listReset();
}

int TransferTaskModel::insertionRow(const TransferOrderKey &key) const {
  return int(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
}

// Expects keys_ to be sorted with the row still under its old key. With keys 10, 20, 30, 40 and
// row 1 getting key 35, the search gives 3; leaving out the old row makes that 2, and the result
// is 10, 30, 35, 40.
void TransferTaskModel::moveRow(int from, TaskListEntry entry, TransferOrderKey key) {
  // Where the row lands once it is out of the list; the list stays in key order at every step.
  const auto without = [this, from](const TransferOrderKey &k) {
    const int at = int(std::lower_bound(keys_.begin(), keys_.end(), k) - keys_.begin());
    return at > from ? at - 1 : at;
  };
  const int to = without(key);
  // The key can change without changing the place among the neighbours. Then a plain dataChanged
  // is enough, and Qt would refuse a move of a row onto itself.
  if (to == from) {
    entries_[std::size_t(from)] = std::move(entry);
    keys_[std::size_t(from)] = std::move(key);
    emitRow(from);
    return;
  }
  // Qt counts the destination as the list stands before the move, so a move down needs one more
  // than the final row: from 1 to 2 is announced as 3.
  beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
  entries_.erase(entries_.begin() + from);
  keys_.erase(keys_.begin() + from);
  entries_.insert(entries_.begin() + to, std::move(entry));
  keys_.insert(keys_.begin() + to, std::move(key));
  // Only the rows between the two places have shifted; the others keep their numbers.
  reindex(std::min(from, to), std::max(from, to));
  endMoveRows();
  // The move signal says nothing about content, which may have changed along with the key.
  emitRow(to);
}

namespace {

// The key of a task that has a row already: its creation time is read again only when it changed, as
// turning a local time into milliseconds consults the time zone files on every call.
TransferOrderKey keyAgainst(const Task &task, const QDateTime &now, const Task &before, const TransferOrderKey &known) {
  if (!(task.createdAt == before.createdAt)) return transferOrderKey(task, now);
  TransferOrderKey key = known;
  key.group = statusGroupRank(task.status);
  key.unpinned = task.pinned ? 0 : 1;
  // Keys sort ascending, so the sign is turned to make a higher priority the smaller number. The
  // value depends on now, which is why an accelerated task can need a new key without any change
  // to the task.
  key.priority = -int(task.effectivePriorityAt(now));
  key.unranked = task.userRank ? 0 : 1;
  key.rank = task.userRank.value_or(0);
  key.seq = task.createdSeq;
  return key;
}

}  // namespace

void TransferTaskModel::setEntries(std::vector<TaskListEntry> incoming) {
  // Forgets the change chain, so the next link is taken whole unless applyChanges stores its
  // version again after this call.
  listVersion_ = 0;
  const QDateTime now = clock_->nowUtc();
  timedKeys_.clear();
  for (const TaskListEntry &entry : incoming) noteTimedKey(entry.task, now);
  // Each incoming task's current row (or -1), read once: the diff below needs no other lookup.
  std::vector<int> currentRow(incoming.size(), -1);
  std::vector<TransferOrderKey> incomingKeys;
  incomingKeys.reserve(incoming.size());
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    const Task &task = incoming[i].task;
    const int row = entries_.empty() ? -1 : rows_.value(task.id, -1);
    currentRow[i] = row;
    incomingKeys.push_back(row < 0 ? transferOrderKey(task, now)
                                   : keyAgainst(task, now, entries_[std::size_t(row)].task, keys_[std::size_t(row)]));
  }

  if (entries_.empty()) {
    // The first list (or one after everything was gone): one reset, rows in order.
    if (!incoming.empty() || resets_ == 0) resetTo(std::move(incoming), std::move(incomingKeys));
    return;
  }

  // What each current row becomes: kept in place, moved, or gone; and which tasks are new.
  std::vector<char> kept(entries_.size(), 0);
  std::vector<int> moved;    // indexes into incoming
  std::vector<int> changed;  // rows whose content changed in place
  std::vector<int> added;    // indexes into incoming
  std::vector<int> sourceOf(entries_.size(), -1);
  for (std::size_t i = 0; i < incoming.size(); ++i) {
    const int row = currentRow[i];
    if (row < 0) {
      added.push_back(int(i));
      continue;
    }
    kept[std::size_t(row)] = 1;
    sourceOf[std::size_t(row)] = int(i);
    if (!(incomingKeys[i] == keys_[std::size_t(row)])) {
      moved.push_back(int(i));
    } else if (!(incoming[i] == entries_[std::size_t(row)])) {
      changed.push_back(row);
    }
  }
  std::vector<int> gone;
  for (std::size_t row = 0; row < entries_.size(); ++row) {
    if (!kept[row]) gone.push_back(int(row));
  }
  // Moves run top to bottom, as the rows stand now.
  std::sort(moved.begin(), moved.end(),
            [&currentRow](int a, int b) { return currentRow[std::size_t(a)] < currentRow[std::size_t(b)]; });

  // Removals do not count, as removeRows signals them by runs. With 200 moved and 56 added the
  // rows are changed singly; one more makes 257 and a reset.
  if (int(moved.size() + added.size()) > kMaxSingleRowChanges) {
    // A mass change (pause all, a large resource added): one reset beats thousands of row signals.
    resetTo(std::move(incoming), std::move(incomingKeys));
    return;
  }

  // In-place changes first, while the rows are where they were.
  std::sort(changed.begin(), changed.end());
  // These rows keep their keys, so keys_ needs no update. sourceOf leads from the row back to its
  // place in incoming.
  for (int row : changed) entries_[std::size_t(row)] = std::move(incoming[std::size_t(sourceOf[std::size_t(row)])]);
  emitRows(changed);

  removeRows(gone);

  for (int i : moved) {
    // Looked up again because the removals and earlier moves have shifted the rows; currentRow is
    // out of date by now. The id must also be read before the entry is moved from.
    const int from = rows_.value(incoming[std::size_t(i)].task.id);
    moveRow(from, std::move(incoming[std::size_t(i)]), std::move(incomingKeys[std::size_t(i)]));
  }

  for (int i : added) insertEntry(std::move(incoming[std::size_t(i)]), std::move(incomingKeys[std::size_t(i)]));

  trackFetching();
  // Content changes alone do not raise the signal. The resetTo paths above return early, as
  // resetTo emits it itself.
  if (!gone.empty() || !moved.empty() || !added.empty()) emit listReset();
}

// Expects each row number once. For {2, 3, 7} row 7 goes first and then 2 to 3, so the lower
// numbers are still right when their turn comes.
void TransferTaskModel::removeRows(std::vector<int> gone) {
  std::sort(gone.begin(), gone.end());
  // Bottom up, one signal per run.
  for (std::size_t end = gone.size(); end > 0;) {
    std::size_t start = end - 1;
    while (start > 0 && gone[start - 1] == gone[start] - 1) --start;
    const int first = gone[start];
    const int last = gone[end - 1];
    beginRemoveRows(QModelIndex(), first, last);
    // The ids are read from the entries, so this has to come before the erase.
    for (int row = first; row <= last; ++row) rows_.remove(entries_[std::size_t(row)].task.id);
    entries_.erase(entries_.begin() + first, entries_.begin() + last + 1);
    keys_.erase(keys_.begin() + first, keys_.begin() + last + 1);
    reindex(first, int(entries_.size()) - 1);
    endRemoveRows();
    end = start;
  }
}

// A key equal to one already present goes in front of it, since the search finds the first key
// that is not smaller.
void TransferTaskModel::insertEntry(TaskListEntry entry, TransferOrderKey key) {
  const int row = insertionRow(key);
  beginInsertRows(QModelIndex(), row, row);
  entries_.insert(entries_.begin() + row, std::move(entry));
  keys_.insert(keys_.begin() + row, std::move(key));
  reindex(row, int(entries_.size()) - 1);
  endInsertRows();
}

// Keeps the id only while the acceleration runs, so applyChanges has few tasks to check for an
// expired one.
void TransferTaskModel::noteTimedKey(const Task &task, const QDateTime &now) {
  if (task.acceleratePriority && task.isAcceleratedAt(now)) {
    timedKeys_.insert(task.id);
  } else if (!timedKeys_.isEmpty()) {
    timedKeys_.remove(task.id);
  }
}

void TransferTaskModel::applyChanges(const TaskListChanges &changes) {
  // With version 7 applied, a link based on 7 is followed, while one based on 8 means a link was
  // missed and the whole list is taken.
  const bool follows = listVersion_ != 0 && changes.baseVersion == listVersion_;
  const auto takeWhole = [this, &changes] {
    // A null all counts as an empty list, which removes every row. The version is stored
    // afterwards because setEntries sets it to 0.
    setEntries(changes.all ? *changes.all : std::vector<TaskListEntry>{});
    listVersion_ = changes.version;
  };
  if (!follows || entries_.empty()) {
    takeWhole();
    return;
  }

  const QDateTime now = clock_->nowUtc();
  // entry points into changes.changed or into timed, both of which outlive the work below. row is
  // the place at sorting time and goes stale once rows are removed or moved.
  struct Placed {
    const TaskListEntry *entry;
    TransferOrderKey key;
    int row;
  };
  std::vector<Placed> inPlace;
  std::vector<Placed> moved;
  std::vector<Placed> added;
  for (const TaskListEntry &entry : changes.changed) {
    const int row = rows_.value(entry.task.id, -1);
    if (row < 0) {
      added.push_back({&entry, transferOrderKey(entry.task, now), -1});
      continue;
    }
    TransferOrderKey key = keyAgainst(entry.task, now, entries_[std::size_t(row)].task, keys_[std::size_t(row)]);
    if (key == keys_[std::size_t(row)]) {
      inPlace.push_back({&entry, std::move(key), row});
    } else {
      moved.push_back({&entry, std::move(key), row});
    }
  }
  // An unchanged task whose acceleration ran out since it was placed moves all the same.
  std::vector<TaskListEntry> timed;
  if (!timedKeys_.isEmpty()) {
    QSet<QString> listed;
    for (const TaskListEntry &entry : changes.changed) listed.insert(entry.task.id);
    for (const QString &id : changes.removed) listed.insert(id);
    // The reserve is needed for correctness: moved keeps pointers to elements of timed, and a
    // reallocation would leave them dangling. At most one entry per timed id is added.
    timed.reserve(std::size_t(timedKeys_.size()));
    for (const QString &id : std::as_const(timedKeys_)) {
      const int row = rows_.value(id, -1);
      // Tasks named by the link are already handled as changed or removed and must not be moved a
      // second time.
      if (row < 0 || listed.contains(id)) continue;
      const Task &task = entries_[std::size_t(row)].task;
      TransferOrderKey key = keyAgainst(task, now, task, keys_[std::size_t(row)]);
      if (key == keys_[std::size_t(row)]) continue;
      // Copied out of entries_, because a pointer into that vector would go wrong as soon as other
      // rows move.
      timed.push_back(entries_[std::size_t(row)]);
      moved.push_back({&timed.back(), std::move(key), row});
    }
  }
  // Decided before any row is touched, so setEntries starts from a consistent list.
  if (int(moved.size() + added.size()) > kMaxSingleRowChanges) {
    takeWhole();
    return;
  }

  std::vector<int> changedRows;
  changedRows.reserve(inPlace.size());
  for (const Placed &p : inPlace) {
    entries_[std::size_t(p.row)] = *p.entry;
    changedRows.push_back(p.row);
  }
  emitRows(changedRows);

  std::vector<int> gone;
  for (const QString &id : changes.removed) {
    const int row = rows_.value(id, -1);
    if (row >= 0) gone.push_back(row);
    // This path does not run the full sweep of trackFetching, so the state kept for a gone task is
    // dropped here.
    forgetFetching(id);
    timedKeys_.remove(id);
  }
  removeRows(gone);

  // Top to bottom, as the rows stand now: the keys of the rows not yet moved stay in order.
  std::sort(moved.begin(), moved.end(), [](const Placed &a, const Placed &b) { return a.row < b.row; });
  for (Placed &p : moved) moveRow(rows_.value(p.entry->task.id), *p.entry, std::move(p.key));
  for (Placed &p : added) insertEntry(*p.entry, std::move(p.key));

  std::vector<int> cleared;
  for (const auto *list : {&inPlace, &moved, &added}) {
    for (const Placed &p : *list) {
      const int row = rows_.value(p.entry->task.id, -1);
      if (row < 0) continue;
      // Done only now that all rows have their final numbers, as cleared collects row numbers for
      // emitRows.
      trackFetchingOf(row, cleared);
      noteTimedKey(p.entry->task, now);
    }
  }
  emitRows(std::move(cleared));
  checkFetching();
  listVersion_ = changes.version;
  if (!gone.empty() || !moved.empty() || !added.empty()) emit listReset();
}

void TransferTaskModel::setSchedulerState(std::optional<DownloadSchedulerState> state) {
  if (state == state_) return;
  const std::optional<DownloadSchedulerState> before = state_;
  state_ = std::move(state);
  std::vector<int> rows;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const QString &id = entries_[i].task.id;
    // One scheduler change can shift the positions of many waiting tasks, so each row is compared
    // under the old and the new state and only those that differ are signalled.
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
    const Task &t = entries_[i].task;
    if (!t.isSubmitted()) continue;
    // value() gives a default status for a missing id, so contains is compared too; otherwise an
    // entry equal to the default could appear or vanish unnoticed.
    if (before.value(*t.engineTaskId) != board_.value(*t.engineTaskId) ||
        before.contains(*t.engineTaskId) != board_.contains(*t.engineTaskId)) {
      rows.push_back(int(i));
    }
  }
  emitRows(std::move(rows));
}

void TransferTaskModel::trackFetchingOf(int row, std::vector<int> &cleared) {
  const Task &t = entries_[std::size_t(row)].task;
  if (t.status == TaskStatus::downloading && t.speed <= 0) {
    // The first time seen at speed 0 is kept, so repeated updates do not restart the 30 s.
    if (!stalledSince_.contains(t.id)) stalledSince_.insert(t.id, clock_->now());
  } else if (!stalledSince_.isEmpty() && stalledSince_.remove(t.id)) {
    if (fetching_.remove(t.id)) cleared.push_back(row);
  }
}

void TransferTaskModel::forgetFetching(const QString &taskId) {
  stalledSince_.remove(taskId);
  fetching_.remove(taskId);
}

void TransferTaskModel::trackFetching() {
  std::vector<int> cleared;
  for (std::size_t i = 0; i < entries_.size(); ++i) trackFetchingOf(int(i), cleared);
  // Drops tasks that no longer have a row; they need no signal.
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

// Marks the tasks whose wait is over and arms the timer for the one due next. A task stalled for
// 29400 ms leaves 600 ms, and the smallest such rest wins. Tasks already marked are skipped, so
// when none is waiting the timer stops.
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
