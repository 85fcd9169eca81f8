#include "app/downloads/task_list_changes.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace ovra {

namespace {

// One numbering for every chain in the process: a consumer moved from one chain to another (a query
// started again) can never take a link of the new chain for the successor of one of the old.
std::atomic<quint64> lastListVersion{0};

struct ReleaseOffUiThread {
  void operator()(const std::vector<TaskListEntry>* list) const {
    QCoreApplication* app = QCoreApplication::instance();
    QThreadPool* pool = QThreadPool::globalInstance();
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
  out.baseVersion = version_;
  version_ = ++lastListVersion;
  out.version = version_;
  QHash<QString, int> rows;
  rows.reserve(qsizetype(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i) rows.insert(list[i].task.id, int(i));
  if (previous_) {
    for (const TaskListEntry& entry : list) {
      const auto before = previousRows_.constFind(entry.task.id);
      if (before == previousRows_.cend() || !((*previous_)[std::size_t(*before)] == entry)) out.changed.push_back(entry);
    }
    for (const TaskListEntry& entry : *previous_) {
      if (!rows.contains(entry.task.id)) out.removed << entry.task.id;
    }
  }
  // A list with the same id twice cannot be followed row by row; its consumers take it whole.
  if (rows.size() != qsizetype(list.size())) out.baseVersion = 0;
  previous_ = shareTaskList(std::move(list));
  previousRows_ = std::move(rows);
  out.all = previous_;
  return out;
}

}  // namespace ovra
