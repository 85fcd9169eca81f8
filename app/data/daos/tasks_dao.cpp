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

}  // namespace ovra::db
