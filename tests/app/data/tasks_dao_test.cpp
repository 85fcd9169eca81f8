// The task table's statements.
#include "data_test_support.h"

#include "app/data/daos/tasks_dao.h"

namespace ovra::db::testing {
namespace {

class TasksDaoTest : public DatabaseTest {
 protected:
  // Tasks made with the default arguments all share engine task "e" and file 0, which is exactly
  // the pair that may have only one active row. Tests that need several active rows must vary one
  // of the two.
  static TasksCompanion task(const QString &id, const QString &status, std::optional<QString> user = std::nullopt,
                             const QString &engine = QStringLiteral("e"), qint64 fileIndex = 0) {
    TasksCompanion t;
    t.id = id;
    t.userId = user;
    t.resourceFileId = QStringLiteral("f_%1").arg(fileIndex);
    t.engineTaskId = engine;
    t.fileIndex = fileIndex;
    t.status = status;
    t.createdAt = at(1);
    t.updatedAt = at(1);
    return t;
  }
  TasksDao &dao() { return db_->tasksDao(); }
};

// Rows without a user belong to everybody: the filter for a user lets them through next to that
// user's own rows.
TEST_F(TasksDaoTest, CountActiveAppliesTheUserFilter) {
  // Each row has its own engine task, so the rule of one active row for each engine file does not
  // get in the way.
  const std::vector<TasksCompanion> rows{
      task("a", "downloading", QStringLiteral("u1"), "e1"), task("b", "queued", std::nullopt, "e2"),
      task("c", "queued", QStringLiteral("u2"), "e3"),      task("d", "waiting", QStringLiteral("u1"), "e4"),
      task("e", "paused", QStringLiteral("u1"), "e5"),      task("f", "verifying", std::nullopt, "e6")};
  for (const auto &row : rows) await(dao().insertRow(row));
  struct Case {
    std::optional<QString> user;
    qint64 expected;
  };
  // Only "downloading" and "queued" count, so a, b and c give 3 without a filter. For u1 these are
  // a and the ownerless b, for u2 b and c, and an unknown user still gets b.
  const Case cases[] = {
      {std::nullopt, 3}, {QStringLiteral("u1"), 2}, {QStringLiteral("u2"), 2}, {QStringLiteral("u3"), 1}};
  for (const Case &c : cases)
    EXPECT_EQ(await(dao().countActive(c.user)), c.expected) << c.user.value_or("none").toStdString();
}

TEST_F(TasksDaoTest, OneActiveRowPerEngineFile) {
  // Finished rows do not take part in the rule, so a completed and a failed task may share the
  // engine file with the one that is still live.
  await(dao().insertRow(task("done1", "completed")));
  await(dao().insertRow(task("done2", "failed")));
  await(dao().insertRow(task("live", "waiting")));
  // A new id with the same engine task and file as the waiting row: the unique rule refuses it,
  // and the upsert must not turn this into an update of the other row.
  EXPECT_FALSE(awaitFailure(dao().insertRow(task("second", "downloading"))).isEmpty());
  // The upsert resolves conflicts on the id only; the same id just updates its row.
  await(dao().insertRow(task("live", "downloading")));
  EXPECT_EQ(await(dao().listByEngineTask(QStringLiteral("e"))).size(), 3u);
  EXPECT_TRUE(await(dao().listByEngineTask(QStringLiteral("other"))).empty());

  // Two rows of one file: the single-row read fails rather than picking one.
  EXPECT_FALSE(awaitFailure(dao().findByEngineFile(QStringLiteral("e"), 0)).isEmpty());
  // The finished rows are removed until only the live one is left, so the single-row read has one
  // answer. Deleting an id a second time is not an error.
  await(dao().deleteById(QStringLiteral("done1")));
  await(dao().deleteById(QStringLiteral("done2")));
  await(dao().deleteById(QStringLiteral("done2")));
  EXPECT_EQ(await(dao().findByEngineFile(QStringLiteral("e"), 0))->status, QStringLiteral("downloading"));
  EXPECT_FALSE(await(dao().findByEngineFile(QStringLiteral("e"), 1)).has_value());
}

TEST_F(TasksDaoTest, UpsertWithEveryColumnRewritesTheRow) {
  TasksCompanion full = task("t", "waiting", QStringLiteral("u1"));
  // These columns get a value first so that the second write has something to replace or clear.
  full.createdSeq = qint64{4};
  full.priority = QStringLiteral("high");
  full.pinned = true;
  full.userRank = qint64{2};
  full.acceleratePriority = QStringLiteral("vip");
  full.accelerateUntil = at(99);
  await(dao().insertRow(full));
  TasksCompanion next = task("t", "paused", QStringLiteral("u1"));
  next.createdSeq = qint64{9};
  next.priority = QStringLiteral("normal");
  next.pinned = false;
  // An explicit null is different from leaving the column unset: it is part of the statement and
  // clears the stored value.
  next.userRank = ColumnValue<qint64>::null();
  next.acceleratePriority = ColumnValue<QString>::null();
  next.accelerateUntil = ColumnValue<QDateTime>::null();
  await(dao().insertRow(next));
  const auto row = await(dao().findByEngineFile(QStringLiteral("e"), 0));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->status, QStringLiteral("paused"));
  EXPECT_EQ(row->createdSeq, 9);
  EXPECT_FALSE(row->pinned);
  EXPECT_FALSE(row->userRank.has_value());
  EXPECT_FALSE(row->acceleratePriority.has_value());
  EXPECT_FALSE(row->accelerateUntil.has_value());
  // Neither write set the protocol, so it still has the default from the first insert.
  EXPECT_EQ(row->protocol, QStringLiteral("magnet"));
}

TEST_F(TasksDaoTest, OrderNumbersRanksAndPins) {
  // An empty table has no highest number, which is reported as no value and not as 0, so a caller
  // can tell the two apart.
  EXPECT_FALSE(await(dao().maxCreatedSeq()).has_value());
  TasksCompanion a = task("a", "waiting", std::nullopt, "e1");
  a.createdSeq = qint64{7};
  await(dao().insertRow(a));
  await(dao().insertRow(task("b", "waiting", QStringLiteral("other"), "e2")));
  EXPECT_EQ(await(dao().maxCreatedSeq()), 7);

  // An empty list writes nothing at all: the newest update time stays at 1 and does not become 50.
  await(dao().updateRanks({}, at(50)));
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT max(updated_at) FROM tasks")), QStringLiteral("1"));
  // Ranks are stored as given and not closed up: the unknown id at rank 1 is skipped, and "a"
  // still gets 2. Both rows that were found take the time of the call.
  await(
      dao().updateRanks({{QStringLiteral("b"), 0}, {QStringLiteral("unknown"), 1}, {QStringLiteral("a"), 2}}, at(60)));
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT group_concat(id || ':' || user_rank || ':' || updated_at) FROM "
                                         "(SELECT * FROM tasks ORDER BY id)")),
            QStringLiteral("a:2:60,b:0:60"));

  await(dao().setPinned(QStringLiteral("a"), true, at(70)));
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT pinned || ':' || updated_at FROM tasks WHERE id = 'a'")),
            QStringLiteral("1:70"));
  // The table itself limits the flag, so a bad value is refused even when the statement goes
  // around the DAO.
  EXPECT_FALSE(awaitFailure(jobTask(*db_, [](Connection &c) {
                 c.execute(QStringLiteral("UPDATE tasks SET pinned = 3"));
               })).isEmpty());
}

TEST_F(TasksDaoTest, FiltersBindTheirValues) {
  // Without a user the filter is the constant 1, which is true for every row, so it can stand in a
  // WHERE clause like any other condition.
  EXPECT_EQ(TasksDao::userFilter(std::nullopt).sql, QStringLiteral("1"));
  // The text would change the meaning of the query if it were pasted in. It has to travel as a
  // parameter and leave no trace in the SQL.
  const SqlFilter user = TasksDao::userFilter(QStringLiteral("u' OR 1=1 --"));
  EXPECT_EQ(user.params.size(), 1u);
  EXPECT_FALSE(user.sql.contains(QStringLiteral("OR 1=1")));
  EXPECT_EQ(TasksDao::byEngineFile(QStringLiteral("e"), 3).params.size(), 2u);
}

// Columns are found by name once per result and then read by position: the rows must come out the same
// whatever order the table keeps its columns in (a file upgraded over the years has them in the order
// they were added), and each row must be read from its own values, not the first row's.
TEST_F(TasksDaoTest, RowsReadTheSameWhateverTheTablesColumnOrder) {
  // Nearly every value depends on the id or the index, so a value taken from the wrong row shows
  // at once: index 1 gives progress 0.25 and 101 bytes. Index 0 has no error code, which puts a
  // null in the first row and text in the later ones.
  auto rich = [](const QString &id, const QString &status, qint64 fileIndex, qint64 seconds) {
    TasksCompanion t = task(id, status, QStringLiteral("u1"), QStringLiteral("engine-") + id, fileIndex);
    t.resourceId = QStringLiteral("r");
    t.progress = 0.125 * double(fileIndex + 1);
    t.downloadedBytes = 100 + fileIndex;
    t.errorCode = fileIndex == 0 ? ColumnValue<QString>::null() : ColumnValue<QString>(QStringLiteral("E") + id);
    t.accelerateUntil = at(500 + seconds);
    t.createdSeq = fileIndex;
    t.updatedAt = at(seconds);
    return t;
  };
  raw()->exec(
      QStringLiteral("INSERT INTO resources (id, user_id, info_hash, name, total_size, file_count, status, "
                     "vault_flag, created_at, updated_at) VALUES ('r', 'u1', 'h', 'Show', 10, 3, 'ready', 0, 1, 1)"));
  // Each arg() call fills the lowest marker left, so the first replaces every %1 and the second
  // %2: for 2 the file is "f_2" with "Show/e2.mkv" and size 1002.
  for (int i = 0; i < 3; ++i) {
    raw()->exec(
        QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, name, size, media_type, "
                       "created_at, updated_at) VALUES ('f_%1', 'r', %1, 'Show/e%1.mkv', 'e%1.mkv', %2, 'video', 1, 1)")
            .arg(i)
            .arg(1000 + i));
  }
  // Only the middle file has a local copy. The tasks of the other two must still be listed, with
  // their local columns empty.
  raw()->exec(
      QStringLiteral("INSERT INTO local_files (resource_file_id, user_id, local_uri, size, \"exists\", updated_at) "
                     "VALUES ('f_1', 'u1', '/d/e1.mkv', 1001, 1, 1)"));
  await(dao().insertRow(rich(QStringLiteral("a"), QStringLiteral("waiting"), 0, 30)));
  await(dao().insertRow(rich(QStringLiteral("b"), QStringLiteral("completed"), 1, 20)));
  await(dao().insertRow(rich(QStringLiteral("c"), QStringLiteral("failed"), 2, 10)));

  const QStringList statuses{QStringLiteral("waiting"), QStringLiteral("completed"), QStringLiteral("failed")};
  // Both queries run in one job, and the same function is used before and after the table is
  // rebuilt, so only the column order can make a difference.
  auto read = [statuses](Connection &c) {
    return std::make_pair(TasksDao::selectByStatuses(c, statuses, QStringLiteral("u1"), std::nullopt),
                          TasksDao::selectListEntries(c, statuses, QStringLiteral("u1")));
  };
  const auto before = await(jobTask(*db_, read));
  ASSERT_EQ(before.first.size(), 3u);
  ASSERT_EQ(before.second.size(), 3u);
  // The update times 30, 20 and 10 sort the rows as a, b, c, so position 1 is b.
  EXPECT_EQ(before.first[1].id, QStringLiteral("b"));
  EXPECT_EQ(before.first[1].errorCode, QStringLiteral("Eb"));
  EXPECT_EQ(before.second[1].localUri, QStringLiteral("/d/e1.mkv"));
  EXPECT_EQ(before.second[2].fileSize, 1002);

  // The same rows with the table's columns in reverse order.
  await(jobTask(*db_, [](Connection &c) {
    // Column 1 of table_info is the column's name. Prepending each one turns the list round, and
    // the quotes keep names that are SQL keywords usable.
    QStringList names;
    for (const ResultRow &column : c.select(QStringLiteral("PRAGMA table_info(\"tasks\")")))
      names.prepend(QLatin1Char('"') + readText(column.at(1)) + QLatin1Char('"'));
    // Creating a table from a query copies the rows but not the keys, defaults or indexes, so from
    // here on the table is fit for reading only.
    c.execute(QStringLiteral("CREATE TABLE \"tasks_reversed\" AS SELECT ") + names.join(QStringLiteral(", ")) +
              QStringLiteral(" FROM \"tasks\""));
    c.execute(QStringLiteral("DROP TABLE \"tasks\""));
    c.execute(QStringLiteral("ALTER TABLE \"tasks_reversed\" RENAME TO \"tasks\""));
  }));
  const auto after = await(jobTask(*db_, read));
  EXPECT_EQ(after.first, before.first);
  ASSERT_EQ(after.second.size(), before.second.size());
  for (std::size_t i = 0; i < after.second.size(); ++i) {
    const TaskListJoinRow &x = after.second[i];
    const TaskListJoinRow &y = before.second[i];
    // Tasks and joined columns are compared separately, with the position in the message, so a
    // failure tells which half of which row was mixed up.
    EXPECT_EQ(x.task, y.task) << i;
    EXPECT_EQ(std::tie(x.fileName, x.filePath, x.fileSize, x.mediaType, x.resourceName, x.localUri, x.localExists),
              std::tie(y.fileName, y.filePath, y.fileSize, y.mediaType, y.resourceName, y.localUri, y.localExists))
        << i;
  }
}

// The transfer list is read in the order index's order rather than by status: it must still keep only the
// listed statuses and the user's rows, newest first with the id breaking ties, and the same without the
// index (a file where it could not be made).
TEST_F(TasksDaoTest, TransferListRowsAreNewestFirstWithOrWithoutTheOrderIndex) {
  struct Row {
    const char *id;
    const char *status;
    std::optional<QString> user;
    qint64 seconds;
  };
  // "b" and "c" share time 30, so only the id can order them. "gone" has a status that is not
  // asked for and "theirs" another owner, although both are newer than the rest; "c" has no owner
  // and is still listed for u1.
  const Row rows[] = {{"old", "completed", QStringLiteral("u1"), 10},  {"c", "paused", std::nullopt, 30},
                      {"b", "waiting", QStringLiteral("u1"), 30},      {"new", "failed", QStringLiteral("u1"), 40},
                      {"gone", "deleted", QStringLiteral("u1"), 50},   {"theirs", "waiting", QStringLiteral("u2"), 60},
                      {"mid", "downloading", QStringLiteral("u1"), 20}};
  // All tasks share one engine task, so each needs its own file number to be allowed as an active
  // row.
  qint64 fileIndex = 0;
  for (const Row &row : rows) {
    raw()->exec(QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, name, size, "
                               "created_at, updated_at) VALUES ('f_%1', 'r', %1, 'p', 'n', 1, 1, 1)")
                    .arg(fileIndex));
    // The number is raised only after it has been used here, so the task refers to the file row
    // inserted just above it.
    TasksCompanion t =
        task(QString::fromLatin1(row.id), QString::fromLatin1(row.status), row.user, QStringLiteral("e"), fileIndex++);
    t.updatedAt = at(row.seconds);
    await(dao().insertRow(t));
  }
  const QStringList listed{QStringLiteral("waiting"), QStringLiteral("downloading"), QStringLiteral("paused"),
                           QStringLiteral("completed"), QStringLiteral("failed")};
  // Runs the query afresh on each call, so the same helper serves before and after the index is
  // dropped.
  auto ids = [this, listed] {
    auto read = [listed](Connection &c) { return TasksDao::selectListEntries(c, listed, QStringLiteral("u1")); };
    QStringList out;
    for (const TaskListJoinRow &row : await(jobTask(*db_, read))) out << row.task.id;
    return out;
  };
  // By time this is 40, 30, 30, 20 and 10, with "b" before "c" in the tie.
  const QStringList expected{QStringLiteral("new"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("mid"),
                             QStringLiteral("old")};
  EXPECT_EQ(ids(), expected);
  // Without the index no ready-made order is left to read from, so an equal result shows that the
  // statement itself defines the order.
  raw()->exec(QStringLiteral("DROP INDEX idx_tasks_updated"));
  EXPECT_EQ(ids(), expected);
}

}  // namespace
}  // namespace ovra::db::testing
