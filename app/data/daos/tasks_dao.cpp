/*
 * Builds the SQL of the tasks table and runs it in two ways. The instance methods pack copies of
 * their arguments into a job and hand it to db().run, while the static ones take a Connection and
 * run at once, so that a caller can use them inside a job of its own. Conditions come from small
 * filter builders, whose parameters have to be appended in the order of their placeholders. List
 * reads map rows while the statement steps: the first row fixes where each column sits, and the
 * rows after it reuse those positions.
 */
#include "app/data/daos/tasks_dao.h"

#include "app/data/daos/task_list_rows.h"

namespace ovra::db {

// Either form can follow an AND: "1" is true for every row and brings no parameter. The
// parentheses matter, since AND binds tighter than OR: without them `status IN (...) AND user_id =
// ? OR user_id IS NULL` would let in ownerless rows of any status. The column name is bare, so a
// join has to qualify it first.
SqlFilter TasksDao::userFilter(const std::optional<QString> &userId) {
  if (!userId) return {QStringLiteral("1"), {}};
  return {QStringLiteral("(\"user_id\" = ? OR \"user_id\" IS NULL)"), {*userId}};
}

SqlFilter TasksDao::byEngineTask(const QString &engineTaskId) {
  return {QStringLiteral("\"engine_task_id\" = ?"), {engineTaskId}};
}

SqlFilter TasksDao::byEngineFile(const QString &engineTaskId, qint64 fileIndex) {
  return {QStringLiteral("\"engine_task_id\" = ? AND \"file_index\" = ?"), {engineTaskId, fileIndex}};
}

QCoro::Task<void> TasksDao::insertRow(TasksCompanion values) {
  // The function is no coroutine, so its parameters die when it returns. The job therefore owns a
  // copy of the values, and the table behind the pointer has to outlive the job.
  const TasksTable *table = &tasks();
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

QCoro::Task<void> TasksDao::deleteById(QString id) {
  auto job = [id](Connection &c) { c.execute(QStringLiteral("DELETE FROM \"tasks\" WHERE \"id\" = ?"), {id}); };
  return db().run(job);
}

QCoro::Task<std::optional<qint64>> TasksDao::maxCreatedSeq() {
  auto job = [](Connection &c) -> std::optional<qint64> {
    const ResultRows rows = c.select(QStringLiteral("SELECT MAX(\"created_seq\") FROM \"tasks\""));
    // MAX over no rows still gives one row, holding NULL, so the null check is what turns an empty
    // table into none.
    if (rows.empty() || isNull(rows.front().at(0))) return std::nullopt;
    return readInteger(rows.front().at(0));
  };
  return db().run(job);
}

QCoro::Task<qint64> TasksDao::countActive(std::optional<QString> userId) {
  const SqlFilter filter = userFilter(userId);
  auto job = [filter](Connection &c) -> qint64 {
    const ResultRows rows = c.select(
        QStringLiteral("SELECT COUNT(\"id\") FROM \"tasks\" WHERE \"status\" IN ('downloading', 'queued') AND ") +
            filter.sql,
        filter.params);
    return rows.empty() ? 0 : readInteger(rows.front().at(0));
  };
  return db().run(job);
}

QCoro::Task<std::vector<TaskRow>> TasksDao::listByEngineTask(QString engineTaskId) {
  const SqlFilter filter = byEngineTask(engineTaskId);
  auto job = [filter](Connection &c) {
    return c.selectRows<TaskRow>(QStringLiteral("SELECT * FROM \"tasks\" WHERE ") + filter.sql, filter.params);
  };
  return db().run(job);
}

QCoro::Task<std::optional<TaskRow>> TasksDao::findByEngineFile(QString engineTaskId, qint64 fileIndex) {
  const SqlFilter filter = byEngineFile(engineTaskId, fileIndex);
  auto job = [filter](Connection &c) {
    return c.selectSingle<TaskRow>(QStringLiteral("SELECT * FROM \"tasks\" WHERE ") + filter.sql, filter.params);
  };
  return db().run(job);
}

// The listed rows all get the same updated_at, so queries ordered by that column place them among
// each other by id, not by rank. An id without a row changes nothing and does not stop the batch;
// an id listed twice keeps its later rank.
QCoro::Task<void> TasksDao::updateRanks(std::vector<std::pair<QString, qint64>> ranks, QDateTime now) {
  auto job = [ranks, now](Connection &c) {
    if (ranks.empty()) return;  // no statement, no transaction
    c.transaction([&](Connection &tx) {
      for (const auto &[id, rank] : ranks)
        tx.execute(QStringLiteral("UPDATE \"tasks\" SET \"user_rank\" = ?, \"updated_at\" = ? WHERE \"id\" = ?"),
                   {rank, toSql(now), id});
    });
  };
  return db().run(job);
}

// Stamping updated_at also moves the task toward the front of the lists ordered by it, whether it
// is being pinned or unpinned.
QCoro::Task<void> TasksDao::setPinned(QString id, bool pinned, QDateTime now) {
  auto job = [id, pinned, now](Connection &c) {
    c.execute(QStringLiteral("UPDATE \"tasks\" SET \"pinned\" = ?, \"updated_at\" = ? WHERE \"id\" = ?"),
              {toSql(pinned), toSql(now), id});
  };
  return db().run(job);
}

namespace {

// Newest first; the id breaks ties so that equal times (second precision) keep one order.
const QString kNewestFirst = QStringLiteral(" ORDER BY \"updated_at\" DESC, \"id\" ASC");

// Where each task column sits in a result, found once per result: finding every column of every row by
// its name made a name string and a hash lookup per value, most of the cost of reading thousands of rows.
class TaskColumnSlots {
 public:
  // A position is the distance between a found cell and the first one, which relies on a row
  // keeping its cells in one contiguous array: a column found in the fourth cell gives 3. A column
  // the result lacks gives -1.
  explicit TaskColumnSlots(const ResultRow &first) {
    const SqlValue *base = first.size() > 0 ? &first.at(0) : nullptr;
    // The probe holds no data of interest; visiting it yields the column names in the order that
    // read() will meet them again.
    TaskRow probe;
    probe.visit([&](const ColumnDesc &column, const auto &) {
      const SqlValue *value = first.find(QString::fromUtf8(column.name));
      slots_.push_back(value ? int(value - base) : -1);
    });
  }

  // Pairs the n-th visited field with the n-th slot, so it depends on visit() keeping one order.
  // The row must come from the same statement as the row given to the constructor, or the
  // positions point at other columns.
  TaskRow read(const ResultRow &row) const {
    TaskRow out;
    std::size_t i = 0;
    out.visit([&](const ColumnDesc &column, auto &field) {
      const int at = slots_[i++];
      readField(field, at < 0 ? nullptr : &row.at(std::size_t(at)), column);
    });
    return out;
  }

  // For columns outside TaskRow, such as the aliases of a join. Like the constructor it counts
  // from the first cell, so its result fits any row of the same statement.
  int slotOf(const ResultRow &first, const char *name) const {
    const SqlValue *value = first.find(QString::fromLatin1(name));
    return value ? int(value - &first.at(0)) : -1;
  }

 private:
  // One entry per TaskRow column in visit order: the index of its cell, or -1.
  std::vector<int> slots_;
};

// Task rows of a query, each mapped as SQLite steps to it: no list of raw rows is held beside them.
std::vector<TaskRow> readTaskRows(Connection &c, const QString &sql, const SqlParams &params) {
  std::vector<TaskRow> out;
  // Stays empty until a row arrives, because the column names are looked up on a row; a query
  // without rows never builds it.
  std::optional<TaskColumnSlots> columns;
  c.selectEach(sql, params, [&](ResultRow &row) {
    if (!columns) columns.emplace(row);
    out.push_back(columns->read(row));
  });
  return out;
}

}  // namespace

std::vector<TaskRow> TasksDao::selectByStatuses(Connection &c, const QStringList &statuses,
                                                const std::optional<QString> &userId, std::optional<qint64> limit) {
  if (statuses.isEmpty()) return {};
  const SqlFilter user = userFilter(userId);
  // Values go in as the placeholders appear: statuses, then the user, then the limit. Two statuses
  // with a user and a limit make `IN (?, ?)`, `user_id = ?` and `LIMIT ?`, four values in that
  // order.
  SqlParams params = textParams(statuses);
  params.insert(params.end(), user.params.begin(), user.params.end());
  QString sql = QStringLiteral("SELECT * FROM \"tasks\" WHERE \"status\" IN (") + placeholders(statuses.size()) +
                QStringLiteral(") AND ") + user.sql + kNewestFirst;
  if (limit) {
    sql += QStringLiteral(" LIMIT ?");
    params.push_back(*limit);
  }
  return readTaskRows(c, sql, params);
}

// Its WHERE has to stay equal to the one in selectByStatuses; forEachTaskListRow also announces
// its size from this count.
qint64 TasksDao::countByStatuses(Connection &c, const QStringList &statuses, const std::optional<QString> &userId) {
  if (statuses.isEmpty()) return 0;
  const SqlFilter user = userFilter(userId);
  SqlParams params = textParams(statuses);
  params.insert(params.end(), user.params.begin(), user.params.end());
  const ResultRows rows = c.select(QStringLiteral("SELECT COUNT(\"id\") FROM \"tasks\" WHERE \"status\" IN (") +
                                       placeholders(statuses.size()) + QStringLiteral(") AND ") + user.sql,
                                   params);
  return rows.empty() ? 0 : readInteger(rows.front().at(0));
}

std::vector<TaskRow> TasksDao::selectAll(Connection &c, const std::optional<QString> &userId, qint64 limit) {
  const SqlFilter user = userFilter(userId);
  // Without a user the filter brings no values and the limit is the only one. SQLite takes a
  // negative limit as no limit.
  SqlParams params = user.params;
  params.push_back(limit);
  return readTaskRows(
      c, QStringLiteral("SELECT * FROM \"tasks\" WHERE ") + user.sql + kNewestFirst + QStringLiteral(" LIMIT ?"),
      params);
}

QCoro::Task<std::optional<TaskRow>> TasksDao::findById(QString id) {
  auto job = [id](Connection &c) {
    return c.selectSingle<TaskRow>(QStringLiteral("SELECT * FROM \"tasks\" WHERE \"id\" = ?"), {id});
  };
  return db().run(job);
}

// error_code is written on every call, so a status change without a code erases the one left by an
// earlier failure.
QCoro::Task<void> TasksDao::updateStatus(QString id, QString status, std::optional<QString> errorCode, QDateTime now) {
  auto job = [id, status, errorCode, now](Connection &c) {
    c.execute(QStringLiteral("UPDATE \"tasks\" SET \"status\" = ?, \"error_code\" = ?, \"updated_at\" = ? "
                             "WHERE \"id\" = ?"),
              {status, toSql(errorCode), toSql(now), id});
  };
  return db().run(job);
}

void forEachTaskListRow(Connection &c, const QStringList &statuses, const std::optional<QString> &userId,
                        const std::function<void(std::size_t)> &sized,
                        const std::function<void(TaskListJoinRow &&)> &onRow) {
  // With no statuses neither callback runs, not even `sized`. Otherwise `sized` may be an empty
  // function, but `onRow` is called unchecked and must be set.
  if (statuses.isEmpty()) return;
  const SqlFilter user = TasksDao::userFilter(userId);
  SqlParams params = textParams(statuses);
  params.insert(params.end(), user.params.begin(), user.params.end());
  QString userSql = user.sql;
  // Qualifies both mentions of the column, giving `(t."user_id" = ? OR t."user_id" IS NULL)`,
  // because a bare name is ambiguous once a joined table has a column of that name. The filter "1"
  // passes unchanged.
  userSql.replace(QStringLiteral("\"user_id\""), QStringLiteral("t.\"user_id\""));
  // The list holds nearly every task: read in the order index's order rather than found by status and
  // then sorted (the unary plus keeps SQLite from taking the status index, which leaves every row to sort).
  const QString sql =
      QStringLiteral(
          "SELECT t.*, rf.\"name\" AS \"rf_name\", rf.\"path\" AS \"rf_path\", rf.\"size\" AS \"rf_size\", "
          "rf.\"media_type\" AS \"rf_media_type\", r.\"name\" AS \"r_name\", "
          "lf.\"local_uri\" AS \"lf_local_uri\", lf.\"exists\" AS \"lf_exists\" "
          "FROM \"tasks\" t "
          "INNER JOIN \"resource_files\" rf ON rf.\"id\" = t.\"resource_file_id\" "
          "LEFT OUTER JOIN \"resources\" r ON r.\"id\" = t.\"resource_id\" "
          "LEFT OUTER JOIN \"local_files\" lf ON lf.\"resource_file_id\" = t.\"resource_file_id\" "
          "WHERE +t.\"status\" IN (") +
      placeholders(statuses.size()) + QStringLiteral(") AND ") + userSql +
      QStringLiteral(" ORDER BY t.\"updated_at\" DESC, t.\"id\" ASC");
  // The caller reserves for the tasks the filter finds (the join may drop some): the rows themselves come
  // one at a time, as SQLite steps to them.
  if (sized) sized(std::size_t(TasksDao::countByStatuses(c, statuses, userId)));
  std::optional<TaskColumnSlots> columns;
  // Positions of the joined columns, set on the first row. The aliases keep rf.name and r.name
  // apart from each other and from the columns of t.*.
  int fileName = -1, filePath = -1, fileSize = -1, mediaType = -1, resourceName = -1, localUri = -1, localExists = -1;
  c.selectEach(sql, params, [&](ResultRow &row) {
    if (!columns) {
      columns.emplace(row);
      fileName = columns->slotOf(row, "rf_name");
      filePath = columns->slotOf(row, "rf_path");
      fileSize = columns->slotOf(row, "rf_size");
      mediaType = columns->slotOf(row, "rf_media_type");
      resourceName = columns->slotOf(row, "r_name");
      localUri = columns->slotOf(row, "lf_local_uri");
      localExists = columns->slotOf(row, "lf_exists");
    }
    // Folds a column that is not in the result and a NULL cell into one null pointer, so the code
    // below treats a LEFT JOIN without a match like a missing value.
    const auto value = [&row](int at) -> const SqlValue * {
      if (at < 0 || isNull(row.at(std::size_t(at)))) return nullptr;
      return &row.at(std::size_t(at));
    };
    const auto text = [&value](int at) -> std::optional<QString> {
      const SqlValue *v = value(at);
      return v ? std::optional<QString>(readText(*v)) : std::nullopt;
    };
    TaskListJoinRow entry;
    entry.task = columns->read(row);
    entry.fileName = text(fileName).value_or(QString());
    entry.filePath = text(filePath).value_or(QString());
    // A NULL leaves the default of the struct: size 0 here, and localExists false below for a task
    // without a local_files row.
    if (const SqlValue *v = value(fileSize)) entry.fileSize = readInteger(*v);
    entry.mediaType = text(mediaType).value_or(QString());
    // Kept optional, unlike the names above that fall back to an empty string: the caller can tell
    // a missing resource from one with an empty name.
    entry.resourceName = text(resourceName);
    entry.localUri = text(localUri);
    if (const SqlValue *v = value(localExists)) entry.localExists = readBoolean(*v);
    onRow(std::move(entry));
  });
}

std::vector<TaskListJoinRow> TasksDao::selectListEntries(Connection &c, const QStringList &statuses,
                                                         const std::optional<QString> &userId) {
  std::vector<TaskListJoinRow> out;
  // The announced count reserves the vector before the first row, and each row is then moved in,
  // not copied.
  forEachTaskListRow(
      c, statuses, userId, [&out](std::size_t rows) { out.reserve(rows); },
      [&out](TaskListJoinRow &&row) { out.push_back(std::move(row)); });
  return out;
}

}  // namespace ovra::db
