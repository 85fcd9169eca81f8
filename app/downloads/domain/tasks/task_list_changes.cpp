/*
 * Numbers successive task lists, works out what changed between two of them, and applies those
 * links to grouped copies of the tasks. TaskListDiffer::next stamps each link with its own version
 * and that of the list before; TaskListGroups::apply compares this base with the version it
 * applied last and then either patches its groups or rebuilds them. groups_ holds the tasks and
 * keyOfTask_ says which group holds an id, so the two must change together.
 */
#include "app/downloads/domain/tasks/task_list_changes.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace ovra {

namespace {

// One numbering for every chain in the process: a consumer moved from one chain to another (a query
// started again) can never take a link of the new chain for the successor of one of the old.
std::atomic<quint64> lastListVersion{0};

// Deleter of the shared list: it runs on whichever thread drops the last reference, so the thread
// is checked at that moment.
struct ReleaseOffUiThread {
  void operator()(const std::vector<TaskListEntry> *list) const {
    QCoreApplication *app = QCoreApplication::instance();
    QThreadPool *pool = QThreadPool::globalInstance();
    // Without an application object, or when already off its thread, the list is freed in place.
    if (app && pool && QThread::currentThread() == app->thread()) {
      pool->start([list] { delete list; });
      return;
    }
    delete list;
  }
};

}  // namespace

SharedTaskList shareTaskList(std::vector<TaskListEntry> list) {
  return SharedTaskList(new std::vector<TaskListEntry>(std::move(list)), ReleaseOffUiThread{});
}

TaskListChanges TaskListDiffer::next(std::vector<TaskListEntry> list) {
  TaskListChanges out;
  // The first list gets base 0, because version_ is still 0; later ones name the list before them.
  out.baseVersion = version_;
  version_ = ++lastListVersion;
  out.version = version_;
  QHash<QString, int> rows;
  rows.reserve(qsizetype(list.size()));
  // A repeated id overwrites its earlier row: ids a, b, a leave two rows for three entries, which
  // the size check below detects.
  for (std::size_t i = 0; i < list.size(); ++i) rows.insert(list[i].task.id, int(i));
  if (previous_) {
    for (const TaskListEntry &entry : list) {
      const auto before = previousRows_.constFind(entry.task.id);
      if (before == previousRows_.cend() || !((*previous_)[std::size_t(*before)] == entry))
        out.changed.push_back(entry);
    }
    for (const TaskListEntry &entry : *previous_) {
      if (!rows.contains(entry.task.id)) out.removed << entry.task.id;
    }
  }
  // A list with the same id twice cannot be followed row by row; its consumers take it whole.
  if (rows.size() != qsizetype(list.size())) out.baseVersion = 0;
  // Moves the list away, so it has to follow the loops that read it and the old previous_.
  previous_ = shareTaskList(std::move(list));
  previousRows_ = std::move(rows);
  out.all = previous_;
  return out;
}

TaskListGroups::Applied TaskListGroups::apply(const TaskListChanges &changes) {
  Applied out;
  // With version 7 applied, only a link with base 7 is patched in; base 0 never matches.
  const bool follows = version_ != 0 && changes.baseVersion == version_;
  version_ = changes.version;
  if (!follows) {
    out.whole = true;
    QHash<QString, Group> groups;
    QHash<QString, QString> keys;
    static const std::vector<TaskListEntry> kNone;
    for (const TaskListEntry &entry : changes.all ? *changes.all : kNone) {
      const std::optional<QString> key = keyOf_(entry.task);
      if (!key) continue;
      // Compares with the old groups, so it must run before they are replaced below; after the
      // first difference the lookup is skipped.
      if (!out.statusChanged) out.statusChanged = !keptWith(entry.task.id, *key, entry.task.status);
      keys.insert(entry.task.id, *key);
      groups[*key].insert(entry.task.id, entry.task);
    }
    // Every task kept now was kept before with its status: the two sets differ only if their sizes do.
    if (keys.size() != keyOfTask_.size()) out.statusChanged = true;
    groups_ = std::move(groups);
    keyOfTask_ = std::move(keys);
    return out;
  }
  for (const QString &id : changes.removed) {
    const auto at = keyOfTask_.constFind(id);
    if (at == keyOfTask_.cend()) continue;
    const QString key = *at;  // erase() drops the entry `at` points to
    out.keys.insert(key);
    out.statusChanged = true;
    erase(id, key);
  }
  for (const TaskListEntry &entry : changes.changed) {
    const QString &id = entry.task.id;
    const std::optional<QString> key = keyOf_(entry.task);
    const auto at = keyOfTask_.constFind(id);
    if (at != keyOfTask_.cend()) {
      const QString before = *at;
      out.keys.insert(before);
      Task &held = groups_[before][id];
      // Same group: the task is replaced in place. New progress alone reports the group's key but
      // leaves statusChanged as it was.
      if (key == before) {
        out.statusChanged = out.statusChanged || held.status != entry.task.status;
        held = entry.task;
        continue;
      }
      out.statusChanged = true;
      erase(id, before);
    } else if (key) {
      out.statusChanged = true;
    }
    if (!key) continue;
    // After a move from group A to group B both keys are reported, A having been added above.
    out.keys.insert(*key);
    groups_[*key].insert(id, entry.task);
    keyOfTask_.insert(id, *key);
  }
  return out;
}

bool TaskListGroups::keptWith(const QString &taskId, const QString &key, TaskStatus status) const {
  if (keyOfTask_.value(taskId) != key) return false;
  const Group *held = group(key);
  const auto task = held ? held->constFind(taskId) : Group::const_iterator();
  return held && task != held->cend() && task->status == status;
}

// Drops a group with its last task, so group() gives nullptr rather than an empty group.
void TaskListGroups::erase(const QString &taskId, const QString &key) {
  keyOfTask_.remove(taskId);
  const auto group = groups_.find(key);
  if (group == groups_.end()) return;
  group->remove(taskId);
  if (group->isEmpty()) groups_.erase(group);
}

void TaskListGroups::clear() {
  version_ = 0;
  groups_.clear();
  keyOfTask_.clear();
}

const TaskListGroups::Group *TaskListGroups::group(const QString &key) const {
  const auto at = groups_.constFind(key);
  return at == groups_.cend() ? nullptr : &*at;
}

}  // namespace ovra
