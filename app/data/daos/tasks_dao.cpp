#include "app/data/daos/tasks_dao.h"

namespace ovra::db {

SqlFilter TasksDao::userFilter(const std::optional<QString>& userId) {
  if (!userId) return {QStringLiteral("1"), {}};
  return {QStringLiteral("(\"user_id\" = ? OR \"user_id\" IS NULL)"), {*userId}};
}

SqlFilter TasksDao::byEngineTask(const QString& engineTaskId) {
  return {QStringLiteral("\"engine_task_id\" = ?"), {engineTaskId}};
}

SqlFilter TasksDao::byEngineFile(const QString& engineTaskId, qint64 fileIndex) {
  return {QStringLiteral("\"engine_task_id\" = ? AND \"file_index\" = ?"), {engineTaskId, fileIndex}};
}

QCoro::Task<void> TasksDao::insertRow(TasksCompanion values) {
  const TasksTable* table = &tasks();
  auto job = [table, values](Connection& c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

QCoro::Task<void> TasksDao::deleteById(QString id) {
  auto job = [id](Connection& c) { c.execute(QStringLiteral("DELETE FROM \"tasks\" WHERE \"id\" = ?"), {id}); };
  return db().run(job);
}

QCoro::Task<std::optional<qint64>> TasksDao::maxCreatedSeq() {
  auto job = [](Connection& c) -> std::optional<qint64> {
    const ResultRows rows = c.select(QStringLiteral("SELECT MAX(\"created_seq\") FROM \"tasks\""));
    if (rows.empty() || isNull(rows.front().at(0))) return std::nullopt;
    return readInteger(rows.front().at(0));
  };
  return db().run(job);
}

QCoro::Task<qint64> TasksDao::countActive(std::optional<QString> userId) {
  const SqlFilter filter = userFilter(userId);
  auto job = [filter](Connection& c) -> qint64 {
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
  auto job = [filter](Connection& c) {
    return c.selectRows<TaskRow>(QStringLiteral("SELECT * FROM \"tasks\" WHERE ") + filter.sql, filter.params);
  };
  return db().run(job);
}

QCoro::Task<std::optional<TaskRow>> TasksDao::findByEngineFile(QString engineTaskId, qint64 fileIndex) {
  const SqlFilter filter = byEngineFile(engineTaskId, fileIndex);
  auto job = [filter](Connection& c) {
    return c.selectSingle<TaskRow>(QStringLiteral("SELECT * FROM \"tasks\" WHERE ") + filter.sql, filter.params);
  };
  return db().run(job);
}

QCoro::Task<void> TasksDao::updateRanks(std::vector<std::pair<QString, qint64>> ranks, QDateTime now) {
  auto job = [ranks, now](Connection& c) {
    if (ranks.empty()) return;  // no statement, no transaction
    c.transaction([&](Connection& tx) {
      for (const auto& [id, rank] : ranks)
        tx.execute(QStringLiteral("UPDATE \"tasks\" SET \"user_rank\" = ?, \"updated_at\" = ? WHERE \"id\" = ?"),
                   {rank, toSql(now), id});
    });
  };
  return db().run(job);
}

QCoro::Task<void> TasksDao::setPinned(QString id, bool pinned, QDateTime now) {
  auto job = [id, pinned, now](Connection& c) {
    c.execute(QStringLiteral("UPDATE \"tasks\" SET \"pinned\" = ?, \"updated_at\" = ? WHERE \"id\" = ?"),
              {toSql(pinned), toSql(now), id});
  };
  return db().run(job);
}

namespace {

// Newest first; the id breaks ties so that equal times (second precision) keep one order.
const QString kNewestFirst = QStringLiteral(" ORDER BY \"updated_at\" DESC, \"id\" ASC");

}  // namespace

std::vector<TaskRow> TasksDao::selectByStatuses(Connection& c, const QStringList& statuses,
                                                const std::optional<QString>& userId, std::optional<qint64> limit) {
  if (statuses.isEmpty()) return {};
  const SqlFilter user = userFilter(userId);
  SqlParams params = textParams(statuses);
  params.insert(params.end(), user.params.begin(), user.params.end());
  QString sql = QStringLiteral("SELECT * FROM \"tasks\" WHERE \"status\" IN (") + placeholders(statuses.size()) +
                QStringLiteral(") AND ") + user.sql + kNewestFirst;
  if (limit) {
    sql += QStringLiteral(" LIMIT ?");
    params.push_back(*limit);
  }
  return c.selectRows<TaskRow>(sql, params);
}

QStringList TasksDao::selectStatusTexts(Connection& c, const QStringList& statuses,
                                        const std::optional<QString>& userId) {
  QStringList out;
  if (statuses.isEmpty()) return out;
  const SqlFilter user = userFilter(userId);
  SqlParams params = textParams(statuses);
  params.insert(params.end(), user.params.begin(), user.params.end());
  const ResultRows rows = c.select(QStringLiteral("SELECT \"status\" FROM \"tasks\" WHERE \"status\" IN (") +
                                       placeholders(statuses.size()) + QStringLiteral(") AND ") + user.sql + kNewestFirst,
                                   params);
  out.reserve(qsizetype(rows.size()));
  for (const ResultRow& row : rows) out << readText(row.at(0));
  return out;
}

qint64 TasksDao::countByStatuses(Connection& c, const QStringList& statuses, const std::optional<QString>& userId) {
  if (statuses.isEmpty()) return 0;
  const SqlFilter user = userFilter(userId);
  SqlParams params = textParams(statuses);
  params.insert(params.end(), user.params.begin(), user.params.end());
  const ResultRows rows = c.select(QStringLiteral("SELECT COUNT(\"id\") FROM \"tasks\" WHERE \"status\" IN (") +
                                       placeholders(statuses.size()) + QStringLiteral(") AND ") + user.sql,
                                   params);
  return rows.empty() ? 0 : readInteger(rows.front().at(0));
}

QCoro::Task<std::vector<TaskRow>> TasksDao::listByStatuses(QStringList statuses, std::optional<QString> userId,
                                                           qint64 limit) {
  auto job = [statuses, userId, limit](Connection& c) { return selectByStatuses(c, statuses, userId, limit); };
  return db().run(job);
}

QCoro::Task<std::vector<TaskRow>> TasksDao::listAll(std::optional<QString> userId, qint64 limit) {
  const SqlFilter user = userFilter(userId);
  auto job = [user, limit](Connection& c) {
    SqlParams params = user.params;
    params.push_back(limit);
    return c.selectRows<TaskRow>(
        QStringLiteral("SELECT * FROM \"tasks\" WHERE ") + user.sql + kNewestFirst + QStringLiteral(" LIMIT ?"),
        params);
  };
  return db().run(job);
}

QCoro::Task<std::optional<TaskRow>> TasksDao::findById(QString id) {
  auto job = [id](Connection& c) {
    return c.selectSingle<TaskRow>(QStringLiteral("SELECT * FROM \"tasks\" WHERE \"id\" = ?"), {id});
  };
  return db().run(job);
}

QCoro::Task<void> TasksDao::updateStatus(QString id, QString status, std::optional<QString> errorCode,
                                         QDateTime now) {
  auto job = [id, status, errorCode, now](Connection& c) {
    c.execute(QStringLiteral("UPDATE \"tasks\" SET \"status\" = ?, \"error_code\" = ?, \"updated_at\" = ? "
                             "WHERE \"id\" = ?"),
              {status, toSql(errorCode), toSql(now), id});
  };
  return db().run(job);
}

std::vector<TaskListJoinRow> TasksDao::selectListEntries(Connection& c, const QStringList& statuses,
                                                         const std::optional<QString>& userId) {
  if (statuses.isEmpty()) return {};
  const SqlFilter user = userFilter(userId);
  SqlParams params = textParams(statuses);
  params.insert(params.end(), user.params.begin(), user.params.end());
  QString userSql = user.sql;
  userSql.replace(QStringLiteral("\"user_id\""), QStringLiteral("t.\"user_id\""));
  const QString sql =
      QStringLiteral(
          "SELECT t.*, rf.\"name\" AS \"rf_name\", rf.\"path\" AS \"rf_path\", rf.\"size\" AS \"rf_size\", "
          "rf.\"media_type\" AS \"rf_media_type\", r.\"name\" AS \"r_name\", "
          "lf.\"local_uri\" AS \"lf_local_uri\", lf.\"exists\" AS \"lf_exists\" "
          "FROM \"tasks\" t "
          "INNER JOIN \"resource_files\" rf ON rf.\"id\" = t.\"resource_file_id\" "
          "LEFT OUTER JOIN \"resources\" r ON r.\"id\" = t.\"resource_id\" "
          "LEFT OUTER JOIN \"local_files\" lf ON lf.\"resource_file_id\" = t.\"resource_file_id\" "
          "WHERE t.\"status\" IN (") +
      placeholders(statuses.size()) + QStringLiteral(") AND ") + userSql +
      QStringLiteral(" ORDER BY t.\"updated_at\" DESC, t.\"id\" ASC");
  // Sized once: with ten thousand rows, growing by doubling held half as many again while each
  // reallocation copied.
  const ResultRows rows = c.select(sql, params);
  std::vector<TaskListJoinRow> out;
  out.reserve(rows.size());
  for (const ResultRow& row : rows) {
    TaskListJoinRow entry;
    entry.task = TaskRow::mapRow(row);
    const auto text = [&row](const char* name) -> std::optional<QString> {
      const SqlValue* v = row.find(QString::fromLatin1(name));
      if (!v || isNull(*v)) return std::nullopt;
      return readText(*v);
    };
    entry.fileName = text("rf_name").value_or(QString());
    entry.filePath = text("rf_path").value_or(QString());
    if (const SqlValue* v = row.find(QStringLiteral("rf_size")); v && !isNull(*v)) entry.fileSize = readInteger(*v);
    entry.mediaType = text("rf_media_type").value_or(QString());
    entry.resourceName = text("r_name");
    entry.localUri = text("lf_local_uri");
    if (const SqlValue* v = row.find(QStringLiteral("lf_exists")); v && !isNull(*v)) entry.localExists = readBoolean(*v);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace ovra::db
