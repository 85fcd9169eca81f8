#pragma once
// The store of download tasks over the tasks table, and the transfer-list join. Every query that is not
// keyed by id or engine task id shows the signed-in user's rows and the rows without owner (all rows
// without a user). Result-returning operations never throw.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/data/app_database.h"
#include "app/data/daos/tasks_dao.h"
#include "app/downloads/domain/tasks/task.h"
#include "app/downloads/domain/tasks/task_list_changes.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QSet>

#include <functional>
#include <memory>

namespace ovra {

using CurrentUserGetter = std::function<QCoro::Task<std::optional<QString>>()>;

// One row's progress as the engine-event rules decided it from the row they read with `readStatus`.
struct TaskProgressWrite {
  Task row;
  TaskStatus readStatus = TaskStatus::waiting;
};

class TaskRepository {
 public:
  static constexpr qint64 kListAllLimit = 1000;
  static constexpr qint64 kListByStatusesLimit = 200;
  // As a limit: every row.
  static constexpr qint64 kEveryRow = -1;

  TaskRepository(std::shared_ptr<db::AppDatabase> database, CurrentUserGetter currentUser,
                 const Clock &clock = Clock::system());

  QCoro::Task<Result<Task>> save(Task task);
  QCoro::Task<Result<void>> updateStatus(QString taskId, TaskStatus status,
                                         std::optional<QString> errorCode = std::nullopt);
  // Sets the status (error code cleared, updated_at now) only while the row still has `expected`: a status
  // written by someone else meanwhile (the event rules completing the file, a pause) is kept. Gives whether
  // the row was written.
  QCoro::Task<Result<bool>> updateStatusFrom(QString taskId, TaskStatus expected, TaskStatus status);
  // Writes the status and progress columns of every listed row in one transaction. A row that no longer
  // has the status it was read with (paused, suspended or removed meanwhile) is left as it is, and so are
  // the columns the event rules never decide (pin, rank, priority). Gives the ids written.
  // Sets status (error code cleared, updated_at now) of every listed row in one transaction. A row that
  // already has that status and no error code is left as it is. Gives the number of rows written.
  QCoro::Task<Result<qint64>> updateStatuses(QStringList taskIds, TaskStatus status);
  QCoro::Task<Result<QSet<QString>>> saveProgress(std::vector<TaskProgressWrite> writes);
  QCoro::Task<Result<std::optional<Task>>> findById(QString taskId);
  QCoro::Task<Result<std::vector<Task>>> listByEngineTaskId(QString engineTaskId);
  QCoro::Task<Result<std::vector<Task>>> listAll();
  QCoro::Task<Result<std::vector<Task>>> listByStatuses(std::vector<TaskStatus> statuses,
                                                        qint64 limit = kListByStatusesLimit);
  // The reads of listAll and listByStatuses (without a limit when none), for a database job that makes
  // several at once; on the database worker, its failure thrown.
  static std::vector<Task> selectAll(db::Connection &c, const std::optional<QString> &userId);
  static std::vector<Task> selectByStatuses(db::Connection &c, const std::vector<TaskStatus> &statuses,
                                            const std::optional<QString> &userId, std::optional<qint64> limit);

  // ---- operations the user sets off (task_repository_operations.cpp)
  // One new row of a chosen file: engine task id = the info-hash, total bytes = the file's size, created
  // sequence after the largest in the table.
  QCoro::Task<Result<Task>> createTask(QString infoHash, QString resourceFileId, qint64 fileIndex, qint64 fileSize,
                                       QString resourceId, bool hasMagnet, TaskStatus status);
  // The user's rows that are downloading or queued.
  QCoro::Task<Result<qint64>> countActive();
  QCoro::Task<Result<void>> deleteById(QString taskId);
  QCoro::Task<Result<void>> setPinned(bool pinned, QString taskId);
  // All ranks in one transaction; an empty map writes nothing.
  QCoro::Task<Result<void>> setUserRanks(std::vector<std::pair<QString, qint64>> ranks);

  // Start-up recovery holds back the first read of the whole-list watches below (watchByStatuses,
  // watchListEntries, watchListChanges) until it has repaired the rows: a list then reads once, after
  // recovery's writes, and recovery's own reads are not queued behind thousands of rows on the one
  // database thread. A list asked for meanwhile reads when the hold is finished or dropped (and is none
  // when its parent went while it waited).
  std::shared_ptr<QPromise<void>> holdListReads();

  // Watches, owned by parent: the current user is read once, then the query re-runs on every write to
  // its tables.
  QCoro::Task<db::WatchedQuery<std::vector<Task>> *> watchByStatuses(std::vector<TaskStatus> statuses, QObject *parent);
  // The number of the user's rows in the statuses, re-run on every write to the tasks table: for a caller
  // that needs a count, or only to hear that rows changed, without holding thousands of them.
  QCoro::Task<db::WatchedQuery<qint64> *> watchCountByStatuses(std::vector<TaskStatus> statuses, QObject *parent);
  // Every listed task with its file (a task whose resource file row is gone is left out), newest first.
  QCoro::Task<db::WatchedQuery<std::vector<TaskListEntry>> *> watchListEntries(QObject *parent);
  // The same list as a chain of changes, compared with the previous list on the database worker.
  QCoro::Task<db::WatchedQuery<TaskListChanges> *> watchListChanges(QObject *parent);

  db::AppDatabase &database() const { return *database_; }
  const std::shared_ptr<db::AppDatabase> &databasePtr() const { return database_; }
  QCoro::Task<std::optional<QString>> currentUserId() const { return currentUser_(); }
  const Clock &clock() const { return clock_; }

  static TaskListEntry entryFromJoin(const db::TaskListJoinRow &row);
  static std::vector<TaskListEntry> selectListEntries(db::Connection &c, const QStringList &statusTexts,
                                                      const std::optional<QString> &userId);

 private:
  // Resolves once no hold of holdListReads is out; false when the parent went meanwhile.
  QCoro::Task<bool> listReadsAllowed(QObject *parent) const;

  QFuture<void> listReadsHeld_;
  std::shared_ptr<db::AppDatabase> database_;
  CurrentUserGetter currentUser_;
  const Clock &clock_;
  AppLogger logger_{QStringLiteral("task.repository")};
};

// The text the folder page watches for one resource: "<resourceFileId>:<status>" of each entry whose task
// has no resource id or this one, sorted and joined with commas.
QString resourceTaskSignature(const std::vector<TaskListEntry> &entries, const QString &resourceId);

}  // namespace ovra
