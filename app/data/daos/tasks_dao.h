#pragma once
// Data access for the tasks table: the statements behind the task repository of the downloads part.

#include "app/data/daos/dao_base.h"

namespace ovra::db {

// One row of the transfer lists: the task and what the joined tables add (none where a LEFT JOIN found
// no row).
struct TaskListJoinRow {
  TaskRow task;
  QString fileName;
  QString filePath;
  qint64 fileSize = 0;
  QString mediaType;
  std::optional<QString> resourceName;
  std::optional<QString> localUri;
  bool localExists = false;
};

class TasksDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  // TRUE without a user; else the user's rows and the rows without owner.
  static SqlFilter userFilter(const std::optional<QString> &userId);
  // engine_task_id = id
  static SqlFilter byEngineTask(const QString &engineTaskId);
  // engine_task_id = id AND file_index = index
  static SqlFilter byEngineFile(const QString &engineTaskId, qint64 fileIndex);

  // Insert, or set the present columns of the row with the same id (conflict target: id only).
  QCoro::Task<void> insertRow(TasksCompanion values);
  QCoro::Task<void> deleteById(QString id);
  // MAX(created_seq) over the whole table; none for an empty table.
  QCoro::Task<std::optional<qint64>> maxCreatedSeq();
  // Rows in "downloading" or "queued" under the user filter.
  QCoro::Task<qint64> countActive(std::optional<QString> userId);
  // Every row of one engine task, in no particular order.
  QCoro::Task<std::vector<TaskRow>> listByEngineTask(QString engineTaskId);
  // The row of one engine file, or none; more than one row fails the read.
  QCoro::Task<std::optional<TaskRow>> findByEngineFile(QString engineTaskId, qint64 fileIndex);
  // user_rank and updated_at per task id, in one transaction; an empty list runs nothing.
  QCoro::Task<void> updateRanks(std::vector<std::pair<QString, qint64>> ranks, QDateTime now);
  QCoro::Task<void> setPinned(QString id, bool pinned, QDateTime now);

  // status IN (statuses) AND the user filter, newest updated_at first; no limit when limit is none.
  static std::vector<TaskRow> selectByStatuses(Connection &c, const QStringList &statuses,
                                               const std::optional<QString> &userId, std::optional<qint64> limit);
  // COUNT of the rows selectByStatuses gives without limit.
  static qint64 countByStatuses(Connection &c, const QStringList &statuses, const std::optional<QString> &userId);
  // Every row under the user filter (deleted ones included), newest updated_at first, at most limit.
  static std::vector<TaskRow> selectAll(Connection &c, const std::optional<QString> &userId, qint64 limit);
  QCoro::Task<std::optional<TaskRow>> findById(QString id);
  // Sets status, error_code (NULL when none) and updated_at of one row.
  QCoro::Task<void> updateStatus(QString id, QString status, std::optional<QString> errorCode, QDateTime now);
  // The transfer-list join: tasks with their resource file (rows without one are left out), resource
  // and local file; status IN (statuses) AND the user filter, newest updated_at first, every row.
  static std::vector<TaskListJoinRow> selectListEntries(Connection &c, const QStringList &statuses,
                                                        const std::optional<QString> &userId);
};

}  // namespace ovra::db
