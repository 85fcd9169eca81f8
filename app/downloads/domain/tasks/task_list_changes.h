#pragma once
// The transfer list as a chain of changes. The watched list query runs on the database worker; there a
// `TaskListDiffer` compares each new list with the one before it by task id, so the UI thread is handed
// only the entries that are new or changed and the ids that are gone, plus the whole list (shared, never
// copied) for a consumer that joins the chain late or falls out of step with it.

#include "app/downloads/domain/tasks/task.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

using SharedTaskList = std::shared_ptr<const std::vector<TaskListEntry>>;

struct TaskListChanges {
  // Versions of this list and of the list the changes apply to; 0 as base: nothing to apply to.
  quint64 version = 0;
  quint64 baseVersion = 0;
  // The whole list in the query's order. Its last owner frees it off the UI thread.
  SharedTaskList all;
  // Entries new or changed since the base list, in the query's order.
  std::vector<TaskListEntry> changed;
  QStringList removed;
  // The account the list was read for.
  std::optional<QString> userId;

  bool operator==(const TaskListChanges &other) const = default;
};

// Wraps a list so that dropping its last reference on the UI thread frees it on a pool thread: freeing
// ten thousand entries is a stall the user would see.
SharedTaskList shareTaskList(std::vector<TaskListEntry> list);

// Lives with the watched query and runs where it runs (the database worker), one list at a time.
class TaskListDiffer {
 public:
  TaskListChanges next(std::vector<TaskListEntry> list);

 private:
  quint64 version_ = 0;
  SharedTaskList previous_;
  QHash<QString, int> previousRows_;
};

// The list's tasks kept in groups by a key of each task (its resource, its file), following the chain on
// the UI thread: a link that follows the one applied last touches only the groups of its changed and
// removed tasks; any other link (the first, one after a missed link, one of a restarted query) is taken
// whole from its list.
class TaskListGroups {
 public:
  // The group of a task; nullopt: the task is not kept.
  using KeyOf = std::function<std::optional<QString>(const Task &)>;
  using Group = QHash<QString, Task>;  // by task id

  explicit TaskListGroups(KeyOf keyOf) : keyOf_(std::move(keyOf)) {}

  struct Applied {
    bool whole = false;          // every group was built again from the whole list
    QSet<QString> keys;          // else: the groups whose tasks changed
    bool statusChanged = false;  // a kept task came, went, or changed its status or group
  };
  Applied apply(const TaskListChanges &changes);
  // Forgets every task; the next link is taken whole.
  void clear();

  const Group *group(const QString &key) const;
  const QHash<QString, Group> &groups() const { return groups_; }

 private:
  bool keptWith(const QString &taskId, const QString &key, TaskStatus status) const;
  void erase(const QString &taskId, const QString &key);

  KeyOf keyOf_;
  quint64 version_ = 0;
  QHash<QString, Group> groups_;
  QHash<QString, QString> keyOfTask_;
};

}  // namespace ovra
