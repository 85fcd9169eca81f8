/*
 * Stores tasks, reads them back and opens watched queries over them. One-shot methods copy their
 * arguments into a closure, which goes through the DAO or runs as a job on the database worker,
 * and runGuarded delivers the outcome as a Result. The watch methods instead capture the status
 * texts and the user id in a query that the database runs again. The list watches first wait for a
 * hold set by holdListReads. Writes that could race with another writer compare the stored status
 * inside the UPDATE itself.
 */
#include "app/downloads/domain/tasks/task_repository.h"

#include "app/core/run_guarded.h"
#include "app/data/daos/task_list_rows.h"
#include "app/data/daos/tasks_dao.h"

#include <QPointer>

namespace ovra {

namespace {

std::vector<Task> tasksFromRows(const std::vector<db::TaskRow> &rows) {
  std::vector<Task> out;
  out.reserve(rows.size());
  for (const db::TaskRow &row : rows) out.push_back(Task::fromRow(row));
  return out;
}

QDateTime nowOf(const Clock &clock) { return clock.nowUtc(); }

// Runs a job on the database worker under the guard; gives its value.
template <class F>
auto guardedJob(db::AppDatabase *database, F job) {
  using R = std::invoke_result_t<F &, db::Connection &>;
  // The job is captured by value, so it does not depend on the caller's local. It has to return
  // something: the result is kept in a variable of type R, which cannot be void.
  auto op = [database, job]() mutable -> QCoro::Task<R> {
    R value = co_await database->run(job);
    co_return value;
  };
  return runGuarded(op);
}

}  // namespace

TaskRepository::TaskRepository(std::shared_ptr<db::AppDatabase> database, CurrentUserGetter currentUser,
                               const Clock &clock)
    : database_(std::move(database)), currentUser_(std::move(currentUser)), clock_(clock) {}

// Gives back the task as it was passed in; the row is not read again after the insert.
QCoro::Task<Result<Task>> TaskRepository::save(Task task) {
  auto *dao = &database_->tasksDao();
  auto op = [dao, task]() -> QCoro::Task<Task> {
    co_await dao->insertRow(task.toCompanion());
    co_return Task(task);
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

// Hands the DAO no expected status, so a caller that must not overwrite a newer status uses
// updateStatusFrom. The time is taken here, before the write is handed over, so updated_at tells
// when the change was asked for.
QCoro::Task<Result<void>> TaskRepository::updateStatus(QString taskId, TaskStatus status,
                                                       std::optional<QString> errorCode) {
  auto *dao = &database_->tasksDao();
  const QDateTime now = nowOf(clock_);
  auto op = [dao, taskId, status, errorCode, now]() -> QCoro::Task<void> {
    co_await dao->updateStatus(taskId, taskStatusText(status), errorCode, now);
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

// Checks and writes in one statement, so no other write can come between. If a task expected as
// paused has meanwhile become completed, no row matches, nothing changes and the result is false.
// A missing id gives false too. A successful change also clears the error code.
QCoro::Task<Result<bool>> TaskRepository::updateStatusFrom(QString taskId, TaskStatus expected, TaskStatus status) {
  const QString from = taskStatusText(expected);
  const QString text = taskStatusText(status);
  const QDateTime now = nowOf(clock_);
  auto job = [taskId, from, text, now](db::Connection &c) {
    return c.execute(QStringLiteral("UPDATE \"tasks\" SET \"status\" = ?, \"error_code\" = NULL, \"updated_at\" = ? "
                                    "WHERE \"id\" = ? AND \"status\" = ?"),
                     {text, db::toSql(now), taskId, from}) > 0;
  };
  auto result = co_await guardedJob(database_.get(), job);
  co_return result;
}

// Returns how many rows were really written. A row that already has the status and no error code
// is skipped and keeps its updated_at: of three ids with one already in that state, the result is
// 2. A row with the right status but a leftover error code is still written, to clear it. An id
// listed twice counts once, since its second update finds nothing to change.
QCoro::Task<Result<qint64>> TaskRepository::updateStatuses(QStringList taskIds, TaskStatus status) {
  const QString text = taskStatusText(status);
  const QDateTime now = nowOf(clock_);
  auto job = [taskIds, text, now](db::Connection &c) {
    qint64 written = 0;
    // One transaction for the whole batch, so readers on other connections do not see it half done
    // and there is one commit instead of one per id.
    c.transaction([&](db::Connection &tx) {
      for (const QString &id : taskIds) {
        written += tx.execute(QStringLiteral("UPDATE \"tasks\" SET \"status\" = ?, \"error_code\" = NULL, "
                                             "\"updated_at\" = ? WHERE \"id\" = ? AND "
                                             "NOT (\"status\" = ? AND \"error_code\" IS NULL)"),
                              {text, db::toSql(now), id, text});
      }
    });
    return written;
  };
  // An empty selection succeeds with 0 without going to the worker.
  if (taskIds.isEmpty()) co_return Result<qint64>(Success(qint64(0)));
  auto result = co_await guardedJob(database_.get(), job);
  co_return result;
}

// Writes each row only while its stored status is still the readStatus the caller saw. If the user
// paused the task in between, the late progress would undo that, so the row is left alone and its
// id is absent from the returned set. Callers must use that set to tell which writes took effect.
QCoro::Task<Result<QSet<QString>>> TaskRepository::saveProgress(std::vector<TaskProgressWrite> writes) {
  auto job = [writes](db::Connection &c) {
    QSet<QString> written;
    c.transaction([&writes, &written](db::Connection &tx) {
      for (const TaskProgressWrite &w : writes) {
        const Task &t = w.row;
        // The byte count is bounded on its way into the row: 1050 bytes of 1000 are stored as
        // 1000, while a total of 0 sets no upper limit.
        const qint64 changed = tx.execute(
            QStringLiteral("UPDATE \"tasks\" SET \"status\" = ?, \"progress\" = ?, \"downloaded_bytes\" = ?, "
                           "\"total_bytes\" = ?, \"speed\" = ?, \"upload_speed\" = ?, \"eta_seconds\" = ?, "
                           "\"error_code\" = ?, \"updated_at\" = ? WHERE \"id\" = ? AND \"status\" = ?"),
            {taskStatusText(t.status), t.progress, boundedDownloadedBytes(t.downloadedBytes, t.totalBytes),
             t.totalBytes, t.speed, t.uploadSpeed, db::toSql(t.etaSeconds), db::toSql(t.errorCode),
             db::toSql(t.updatedAt), t.id, taskStatusText(w.readStatus)});
        if (changed > 0) written.insert(t.id);
      }
    });
    return written;
  };
  if (writes.empty()) co_return Result<QSet<QString>>(Success(QSet<QString>()));
  auto *database = database_.get();
  auto op = [database, job]() mutable -> QCoro::Task<QSet<QString>> {
    QSet<QString> written = co_await database->run(job);
    co_return written;
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

QCoro::Task<Result<std::optional<Task>>> TaskRepository::findById(QString taskId) {
  auto *dao = &database_->tasksDao();
  auto op = [dao, taskId]() -> QCoro::Task<std::optional<Task>> {
    const std::optional<db::TaskRow> row = co_await dao->findById(taskId);
    // An unknown id is a success with an empty value, not a failure.
    if (!row) co_return std::optional<Task>();
    co_return std::optional<Task>(Task::fromRow(*row));
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

// Returns a list because the files of one torrent are separate tasks that can share an engine
// task. No user id is passed to the DAO here, unlike in listAll.
QCoro::Task<Result<std::vector<Task>>> TaskRepository::listByEngineTaskId(QString engineTaskId) {
  auto *dao = &database_->tasksDao();
  auto op = [dao, engineTaskId]() -> QCoro::Task<std::vector<Task>> {
    const std::vector<db::TaskRow> rows = co_await dao->listByEngineTask(engineTaskId);
    co_return tasksFromRows(rows);
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

// The user is looked up inside the guarded closure, so a failure there is handled like one of the
// query. The number of rows is capped by kListAllLimit.
QCoro::Task<Result<std::vector<Task>>> TaskRepository::listAll() {
  db::AppDatabase *database = database_.get();
  CurrentUserGetter user = currentUser_;
  auto op = [database, user]() -> QCoro::Task<std::vector<Task>> {
    const std::optional<QString> userId = co_await user();
    auto job = [userId](db::Connection &c) { return selectAll(c, userId); };
    std::vector<Task> rows = co_await database->run(job);
    co_return rows;
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

QCoro::Task<Result<std::vector<Task>>> TaskRepository::listByStatuses(std::vector<TaskStatus> statuses, qint64 limit) {
  db::AppDatabase *database = database_.get();
  CurrentUserGetter user = currentUser_;
  auto op = [database, user, statuses, limit]() -> QCoro::Task<std::vector<Task>> {
    const std::optional<QString> userId = co_await user();
    // kEveryRow is a marker and not a count: it becomes nullopt, which means no limit to the DAO.
    const std::optional<qint64> rowLimit = limit == kEveryRow ? std::nullopt : std::optional<qint64>(limit);
    auto job = [statuses, userId, rowLimit](db::Connection &c) {
      return selectByStatuses(c, statuses, userId, rowLimit);
    };
    std::vector<Task> rows = co_await database->run(job);
    co_return rows;
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

// Takes a connection instead of opening a job, so it can be called from within a job already on
// the worker.
std::vector<Task> TaskRepository::selectAll(db::Connection &c, const std::optional<QString> &userId) {
  return tasksFromRows(db::TasksDao::selectAll(c, userId, kListAllLimit));
}

std::vector<Task> TaskRepository::selectByStatuses(db::Connection &c, const std::vector<TaskStatus> &statuses,
                                                   const std::optional<QString> &userId, std::optional<qint64> limit) {
  return tasksFromRows(db::TasksDao::selectByStatuses(c, taskStatusTexts(statuses), userId, limit));
}

// Makes later list watches wait. The caller must keep the returned promise while the hold should
// last and then finish it; dropping the last reference ends the hold as well, because destroying
// an unfinished QPromise cancels and finishes its future.
std::shared_ptr<QPromise<void>> TaskRepository::holdListReads() {
  auto hold = std::make_shared<QPromise<void>>();
  hold->start();
  listReadsHeld_ = hold->future();
  return hold;
}

// Waits for the hold current at the time of the call, then tells whether the watch still has an
// owner. False means the given parent was destroyed during the wait; a null parent gives true, as
// there is no owner to lose.
QCoro::Task<bool> TaskRepository::listReadsAllowed(QObject *parent) const {
  // Must be set before the wait: the raw pointer cannot show that its object is gone, and
  // afterwards it is only compared with null.
  const QPointer<QObject> owner(parent);
  QFuture<void> held = listReadsHeld_;
  if (held.isRunning()) co_await held;
  co_return !parent || owner;
}

// Gives nullptr when the parent was lost during the hold, so callers must check. The user id is
// read once, before the watch starts, so another account needs a new watch.
QCoro::Task<db::WatchedQuery<std::vector<Task>> *> TaskRepository::watchByStatuses(std::vector<TaskStatus> statuses,
                                                                                   QObject *parent) {
  const bool kept = co_await listReadsAllowed(parent);
  if (!kept) co_return nullptr;
  const std::optional<QString> userId = co_await currentUser_();
  const QStringList texts = taskStatusTexts(statuses);
  auto query = [texts, userId](db::Connection &c) {
    return tasksFromRows(db::TasksDao::selectByStatuses(c, texts, userId, std::nullopt));
  };
  co_return database_->watch<std::vector<Task>>(query, parent);
}

// Does not wait for the list hold: a count can start while list reads are held back.
QCoro::Task<db::WatchedQuery<qint64> *> TaskRepository::watchCountByStatuses(std::vector<TaskStatus> statuses,
                                                                             QObject *parent) {
  const std::optional<QString> userId = co_await currentUser_();
  const QStringList texts = taskStatusTexts(statuses);
  auto query = [texts, userId](db::Connection &c) { return db::TasksDao::countByStatuses(c, texts, userId); };
  co_return database_->watch<qint64>(query, parent);
}

TaskListEntry TaskRepository::entryFromJoin(const db::TaskListJoinRow &row) {
  TaskListEntry entry;
  entry.task = Task::fromRow(row.task);
  entry.fileName = row.fileName;
  // Without a stored name, the last part of the path is used: "Season 1/ep1.mkv" gives "ep1.mkv",
  // and a path without a slash is taken as it is.
  if (entry.fileName.isEmpty()) entry.fileName = row.filePath.section(QLatin1Char('/'), -1);
  entry.fileSize = row.fileSize;
  entry.mediaType = row.mediaType;
  entry.resourceName = row.resourceName.value_or(QString());
  // The uri is passed on only if the file is marked as existing, so a set localUri means the
  // database counts the file as present.
  if (row.localUri && row.localExists) entry.localUri = row.localUri;
  return entry;
}

std::vector<TaskListEntry> TaskRepository::selectListEntries(db::Connection &c, const QStringList &statusTexts,
                                                             const std::optional<QString> &userId) {
  // Each join row becomes its entry as it is read: no list of join rows is held beside the entries.
  std::vector<TaskListEntry> out;
  // The first callback receives the row count and reserves the space, which avoids regrowing a
  // long list while the second one appends.
  db::forEachTaskListRow(
      c, statusTexts, userId, [&out](std::size_t rows) { out.reserve(rows); },
      [&out](db::TaskListJoinRow &&row) { out.push_back(entryFromJoin(row)); });
  return out;
}

QCoro::Task<db::WatchedQuery<std::vector<TaskListEntry>> *> TaskRepository::watchListEntries(QObject *parent) {
  const bool kept = co_await listReadsAllowed(parent);
  if (!kept) co_return nullptr;
  const std::optional<QString> userId = co_await currentUser_();
  const QStringList texts = taskStatusTexts(listedTaskStatuses());
  // Every listed task, without a row limit: a cap would drop the oldest tasks from the transfer page, its
  // counts and its bulk actions.
  auto query = [texts, userId](db::Connection &c) { return selectListEntries(c, texts, userId); };
  co_return database_->watch<std::vector<TaskListEntry>>(query, parent);
}

QCoro::Task<db::WatchedQuery<TaskListChanges> *> TaskRepository::watchListChanges(QObject *parent) {
  const bool kept = co_await listReadsAllowed(parent);
  if (!kept) co_return nullptr;
  const std::optional<QString> userId = co_await currentUser_();
  const QStringList texts = taskStatusTexts(listedTaskStatuses());
  // The watch runs its query once at a time, so the differ sees each list in turn.
  auto differ = std::make_shared<TaskListDiffer>();
  // The differ is shared through a pointer, so copies of this closure continue the same chain. A
  // new call of watchListChanges starts a fresh differ whose first link has base 0, and its
  // consumers then take the whole list.
  auto query = [texts, userId, differ](db::Connection &c) {
    TaskListChanges changes = differ->next(selectListEntries(c, texts, userId));
    changes.userId = userId;
    return changes;
  };
  co_return database_->watch<TaskListChanges>(query, parent);
}

// Builds a text that stays equal as long as the same files have the same statuses, so comparing
// two of them shows whether anything relevant changed. Progress and speed do not enter it. Entries
// without a resource id are included whatever resource is asked for.
QString resourceTaskSignature(const std::vector<TaskListEntry> &entries, const QString &resourceId) {
  QStringList parts;
  for (const TaskListEntry &entry : entries) {
    if (entry.task.resourceId && *entry.task.resourceId != resourceId) continue;
    parts << entry.task.resourceFileId + QLatin1Char(':') + taskStatusText(entry.task.status);
  }
  // Sorting makes the text independent of the list's order, so tasks that merely swap places do
  // not count as a change.
  parts.sort();
  return parts.join(QLatin1Char(','));
}

}  // namespace ovra
