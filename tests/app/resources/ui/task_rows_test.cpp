// The cloud and folder lists following the task list's change chain from a real database: each write
// touches only the rows whose status or progress it changed, and a missed link is made good from the
// whole list.

#include "app/data/app_database.h"
#include "app/downloads/domain/tasks/task_repository.h"
#include "app/resources/ui/cloud_resource_list_model.h"
#include "app/resources/ui/resource_file_list_model.h"
#include "support/fake_service/await_task.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace ovra {
namespace {

// Seeds a real database with three resources and four tasks and watches the task list as a chain
// of versioned links. Tests change one row at a time through write and hand the resulting link to
// a list model, then compare the rows the model reports as changed with those the statement should
// touch.
class TaskRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    database_ = testing::awaitTask(db::AppDatabase::open(dir_.path()));
    auto seed = [](db::Connection &c) {
      // r3 gets neither files nor tasks, so it stands for a resource that must have no status
      // summary at all.
      for (const char *resource : {"r1", "r2", "r3"}) {
        c.execute(QStringLiteral("INSERT INTO resources (id, user_id, info_hash, magnet, name, total_size, file_count, "
                                 "status, vault_flag, created_at, updated_at) VALUES (?, 'u1', ?, 'm', ?, 0, 1, "
                                 "'ready', 0, 1, 1)"),
                  {QString::fromLatin1(resource), QString::fromLatin1(resource), QString::fromLatin1(resource)});
      }
      // Files r1_0..r1_3 and r2_0; tasks a (r1_0), b (r1_1), d (r1_2), c (r2_0).
      for (const auto &[file, resource, index] :
           {std::tuple{"r1_0", "r1", 0}, {"r1_1", "r1", 1}, {"r1_2", "r1", 2}, {"r1_3", "r1", 3}, {"r2_0", "r2", 0}}) {
        c.execute(QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, name, size, "
                                 "media_type, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 10, 'video', 1, 1)"),
                  {QString::fromLatin1(file), QString::fromLatin1(resource), qint64(index),
                   QStringLiteral("%1.mkv").arg(QString::fromLatin1(file)),
                   QStringLiteral("%1.mkv").arg(QString::fromLatin1(file))});
      }
      // r1 mixes a downloading, a completed and a waiting task, so its summary has to be worked
      // out from several. r2 has one paused task, so its summary follows c alone.
      for (const auto &[id, file, resource, status, progress] : {std::tuple{"a", "r1_0", "r1", "downloading", 0.1},
                                                                 {"b", "r1_1", "r1", "completed", 1.0},
                                                                 {"d", "r1_2", "r1", "waiting", 0.0},
                                                                 {"c", "r2_0", "r2", "paused", 0.5}}) {
        c.execute(QStringLiteral("INSERT INTO tasks (id, user_id, resource_file_id, resource_id, engine_task_id, "
                                 "file_index, status, total_bytes, progress, created_at, updated_at) "
                                 "VALUES (?, 'u1', ?, ?, ?, 0, ?, 10, ?, 1, 1)"),
                  {QString::fromLatin1(id), QString::fromLatin1(file), QString::fromLatin1(resource),
                   QString::fromLatin1(id), QString::fromLatin1(status), progress});
      }
    };
    testing::awaitTask(database_->run(seed));
    auto user = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("u1"); };
    tasks_ = std::make_shared<TaskRepository>(database_, user);
    watch_ = testing::awaitTask(tasks_->watchListChanges(&owner_));
    // The first value must be there before a test starts, since write compares versions with the
    // current link.
    ASSERT_TRUE(waitFor([&] { return watch_->hasValue(); }));
  }

  static bool waitFor(const std::function<bool()> &pred) { return testing::waitUntil(pred); }

  // Runs one statement and returns the chain's link that carries it.
  TaskListChanges write(const QString &sql) {
    // The version is read before the statement runs, so the new link cannot arrive unnoticed. The
    // statement must change something the watched list carries, or the version stays put and the
    // wait fails.
    const quint64 before = watch_->current().version;
    // The statement is captured by value, so the job does not depend on the caller's string.
    auto job = [sql](db::Connection &c) { c.execute(sql); };
    testing::awaitTask(database_->run(job));
    EXPECT_TRUE(waitFor([&] { return watch_->current().version > before; })) << qPrintable(sql);
    // Only the latest link is returned. A caller that ignores the result of one write and applies
    // that of the next has skipped a link, which is how the tests below make a gap.
    return watch_->current();
  }

  QTemporaryDir dir_;
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<TaskRepository> tasks_;
  // Declared after the database and the repository, so it is destroyed before them, and the watch
  // that was given this owner does not outlast what it reads from.
  QObject owner_;
  db::WatchedQuery<TaskListChanges> *watch_ = nullptr;
};

Resource resourceNamed(const char *id) {
  Resource r;
  r.id = QString::fromLatin1(id);
  r.name = r.id;
  r.fileCount = 1;
  return r;
}

TEST_F(TaskRowsTest, CloudRowsChangeOnlyForResourcesWhoseStatusMoved) {
  CloudResourceListModel model;
  model.setResources({resourceNamed("r1"), resourceNamed("r2"), resourceNamed("r3")});  // rows 1..3 under a header
  model.applyTaskChanges(watch_->current());
  // One downloading task outweighs the completed and the waiting one in r1's label.
  ASSERT_EQ(resourceStatusLabel(*model.summaryOf("r1")), QStringLiteral("正在下载"));
  std::vector<int> changedRows;
  int resets = 0;
  // A reported range is spread into single rows, so a signal that covers too much shows up as
  // extra rows, and a row reported twice appears twice. Connecting after the first link keeps the
  // initial fill out of the record.
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
    for (int row = from.row(); row <= to.row(); ++row) changedRows.push_back(row);
  });
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  // Works the summaries out again from the full list the link carries and compares both their
  // presence and their value, so a drift in the step-by-step updates is caught even when the
  // changed rows look right.
  const auto matchesWholeList = [&](const TaskListChanges &link) {
    const auto expected = aggregateTaskStatus(*link.all);
    for (const char *id : {"r1", "r2", "r3"}) {
      EXPECT_EQ(model.summaryOf(id).has_value(), expected.contains(id)) << id;
      if (expected.contains(id)) EXPECT_EQ(*model.summaryOf(id), expected.value(id)) << id;
    }
  };

  // The cases build on each other and their order matters. After the fourth a and b are completed
  // but d is still waiting; deleting d in the fifth leaves only completed tasks, which is why r1's
  // label is the downloaded one afterwards.
  const struct {
    const char *sql;
    std::vector<int> rows;
  } cases[] = {
      {"UPDATE tasks SET progress = 0.4 WHERE id = 'a'", {1}},
      {"UPDATE tasks SET status = 'downloading' WHERE id = 'c'", {2}},
      {"UPDATE tasks SET progress = 0.9 WHERE id = 'b'", {}},  // a finished task's progress shows nowhere
      {"UPDATE tasks SET status = 'completed', progress = 1 WHERE id = 'a'", {1}},
      {"UPDATE tasks SET status = 'deleted' WHERE id = 'd'", {1}},
  };
  for (const auto &c : cases) {
    changedRows.clear();
    const TaskListChanges link = write(QString::fromLatin1(c.sql));
    // A base version other than zero names a link before this one, so the row check tests a step
    // in the chain and not a first fill.
    ASSERT_NE(link.baseVersion, 0u);
    model.applyTaskChanges(link);
    EXPECT_EQ(changedRows, c.rows) << c.sql;
    matchesWholeList(link);
  }
  EXPECT_EQ(resourceStatusLabel(*model.summaryOf("r1")), QStringLiteral("已下载"));

  // Two writes, the first link missed: the next does not follow and is taken from the whole list.
  write(QStringLiteral("UPDATE tasks SET progress = 0.7 WHERE id = 'c'"));
  // The base of this link is the version the model never received, so applying its changes alone
  // would leave r2 at its old progress.
  const TaskListChanges late = write(QStringLiteral("UPDATE tasks SET status = 'failed' WHERE id = 'b'"));
  changedRows.clear();
  model.applyTaskChanges(late);
  // Row 2 comes from the missed progress of c and row 1 from the failure of b. r3 did not change
  // and stays out, although the whole list was read.
  EXPECT_EQ(changedRows, (std::vector<int>{1, 2}));
  matchesWholeList(late);
  // Taking the whole list must still report single rows. A model reset would make attached views
  // drop their selection.
  EXPECT_EQ(resets, 0);

  // No list (a restarted query): no status at all; the next link rebuilds them.
  model.clearTasks();
  EXPECT_FALSE(model.summaryOf("r1").has_value());
  // This link directly follows the last one applied, yet its changes cover r2 only. r1 gets its
  // summary back only if the cleared model takes the whole list.
  model.applyTaskChanges(write(QStringLiteral("UPDATE tasks SET progress = 0.8 WHERE id = 'c'")));
  matchesWholeList(watch_->current());
}

TEST_F(TaskRowsTest, FolderRowsFollowTheirFilesTasks) {
  // The folder page keeps its resource's tasks by file and hands the model the task each touched file shows.
  TaskListGroups groups([](const Task &task) -> std::optional<QString> {
    // An empty key leaves the task out of the groups, so changes to r2's task never reach this
    // folder's model.
    if (task.resourceId != QStringLiteral("r1")) return std::nullopt;
    return task.resourceFileId;
  });
  // The folder is built in memory, and its file ids must equal the seeded ones, since they are the
  // keys that join tasks to rows.
  auto folder = std::make_shared<ResourceFolder>();
  for (int i = 0; i < 4; ++i) {
    ResourceFile file;
    file.id = QStringLiteral("r1_%1").arg(i);
    file.resourceId = QStringLiteral("r1");
    file.fileIndex = i;
    file.name = file.id + QStringLiteral(".mkv");
    file.mediaType = ResourceMediaType::video;
    folder->detail.files.push_back(file);
  }
  ResourceFileListModel model;
  model.rebuild(folder, std::nullopt, folderrules::FileSortOrder::name);  // a header, then r1_0..r1_3 in rows 1..4
  // Applies a link to the groups first and then passes on what they report. A whole result
  // replaces the model's tasks, while a partial one sends just the touched files. The result is
  // returned so that the cases can check which way was taken.
  const auto follow = [&](const TaskListChanges &link) {
    const TaskListGroups::Applied applied = groups.apply(link);
    if (applied.whole) {
      // A file that is missing from this map ends up without a task. The dereference relies on a
      // listed group holding at least one task.
      QHash<QString, Task> shown;
      for (auto it = groups.groups().cbegin(); it != groups.groups().cend(); ++it)
        shown.insert(it.key(), *folderrules::shownTask(*it));
      model.setTasks(shown);
    } else {
      // The value is optional because a touched file may have lost its last task, and the model
      // must be told so to clear the row.
      QHash<QString, std::optional<Task>> shown;
      for (const QString &file : applied.keys) {
        const TaskListGroups::Group *tasks = groups.group(file);
        shown.insert(file, tasks ? folderrules::shownTask(*tasks) : std::nullopt);
      }
      model.updateTasks(shown);
    }
    return applied;
  };
  follow(watch_->current());
  // Row 0 is the header, so row 1 is r1_0, whose seeded task is a.
  ASSERT_EQ(model.taskOf(*model.fileAt(1))->id, QStringLiteral("a"));
  std::vector<int> changedRows;
  int resets = 0;
  QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
    for (int row = from.row(); row <= to.row(); ++row) changedRows.push_back(row);
  });
  QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

  // The cases run in order on the same data. For r1_3, e arrives and is shown, f arrives but stays
  // behind e, and deleting e brings f forward. Adding f counts as a status change although no row
  // changes, so the flag cannot be derived from the rows.
  const struct {
    const char *sql;
    std::vector<int> rows;
    bool statusChanged;  // what makes the page read its folder again
  } cases[] = {
      {"UPDATE tasks SET progress = 0.3 WHERE id = 'a'", {1}, false},
      {"UPDATE tasks SET progress = 0.6 WHERE id = 'c'", {}, false},  // another resource's file
      {"UPDATE tasks SET status = 'paused' WHERE id = 'd'", {3}, true},
      {"INSERT INTO tasks (id, user_id, resource_file_id, resource_id, engine_task_id, file_index, status, "
       "total_bytes, "
       "progress, created_at, updated_at) VALUES ('e', 'u1', 'r1_3', 'r1', 'e', 0, 'downloading', 10, 0.2, 1, 2)",
       {4},
       true},
      // A second task of the same file that shows less urgently than the first: the row stays as it was.
      {"INSERT INTO tasks (id, user_id, resource_file_id, resource_id, engine_task_id, file_index, status, "
       "total_bytes, "
       "progress, created_at, updated_at) VALUES ('f', 'u1', 'r1_3', 'r1', 'f', 0, 'failed', 10, 0, 1, 3)",
       {},
       true},
      {"UPDATE tasks SET status = 'deleted' WHERE id = 'e'", {4}, true},
  };
  for (const auto &c : cases) {
    changedRows.clear();
    const TaskListChanges link = write(QString::fromLatin1(c.sql));
    const TaskListGroups::Applied applied = follow(link);
    // Each write is followed at once, so no link is skipped and the whole list is not needed.
    EXPECT_FALSE(applied.whole) << c.sql;
    EXPECT_EQ(changedRows, c.rows) << c.sql;
    EXPECT_EQ(applied.statusChanged, c.statusChanged) << c.sql;
  }
  EXPECT_EQ(model.taskOf(*model.fileAt(4))->id, QStringLiteral("f"));
  EXPECT_EQ(model.taskOf(*model.fileAt(3))->status, TaskStatus::paused);

  // A missed link: the next is taken whole and shows what the whole list says, still without a reset.
  write(QStringLiteral("UPDATE tasks SET progress = 0.5 WHERE id = 'a'"));
  const TaskListChanges late = write(QStringLiteral("UPDATE tasks SET status = 'paused' WHERE id = 'b'"));
  changedRows.clear();
  EXPECT_TRUE(follow(late).whole);
  // Row 1 is the missed progress of a, from 0.3 to 0.5, and row 2 is b going from completed to
  // paused. Rows 3 and 4 are read again but have not changed.
  EXPECT_EQ(changedRows, (std::vector<int>{1, 2}));
  std::vector<TaskListEntry> mine;
  // The expected tasks are filtered from the full list and grouped by another function, so the
  // check does not lean on the groups that fed the model.
  for (const TaskListEntry &entry : *late.all) {
    if (entry.task.resourceId == QStringLiteral("r1")) mine.push_back(entry);
  }
  const QHash<QString, Task> expected = folderrules::tasksByFile(mine);
  for (int row = 1; row <= 4; ++row) {
    const ResourceFile &file = *model.fileAt(row);
    EXPECT_EQ(model.taskOf(file).has_value(), expected.contains(file.id)) << qPrintable(file.id);
    if (model.taskOf(file)) EXPECT_EQ(*model.taskOf(file), expected.value(file.id)) << qPrintable(file.id);
  }
  EXPECT_EQ(resets, 0);
}

}  // namespace
}  // namespace ovra
