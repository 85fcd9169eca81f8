// The task store's writes that follow from what the user does: new tasks of chosen files, removal,
// pinning and the queue order.

#include "app/downloads/domain/tasks/task_repository.h"

#include "app/core/run_guarded.h"
#include "app/data/daos/tasks_dao.h"

#include <QUuid>

namespace ovra {

// Every step, the read of the user included, runs inside the guarded operation, so a failure there
// comes back as a failed Result and is logged with the file id. On success the caller gets the
// very task that was built for the insert, not a row read back from the table.
QCoro::Task<Result<Task>> TaskRepository::createTask(QString infoHash, QString resourceFileId, qint64 fileIndex,
                                                     qint64 fileSize, QString resourceId, bool hasMagnet,
                                                     TaskStatus status) {
  auto *dao = &database_->tasksDao();
  CurrentUserGetter user = currentUser_;
  // Taken once, so a new row starts with created and updated times that are equal.
  const QDateTime now = clock_.nowUtc();
  // The captures live in the closure, not in the coroutine's frame, so the closure stays a named
  // local until its task has been awaited.
  auto op = [dao, user, infoHash, resourceFileId, fileIndex, fileSize, resourceId, hasMagnet, status,
             now]() -> QCoro::Task<Task> {
    Task task;
    task.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    task.userId = co_await user();
    task.resourceFileId = resourceFileId;
    task.resourceId = resourceId;
    task.engineTaskId = infoHash;
    task.fileIndex = fileIndex;
    task.protocol = hasMagnet ? TransferProtocol::magnet : TransferProtocol::torrent;
    task.status = status;
    task.totalBytes = fileSize;
    task.createdAt = now;
    task.updatedAt = now;
    // An empty table has no largest value and the new row gets 1; with 41 as the largest it gets
    // 42.
    const std::optional<qint64> largest = co_await dao->maxCreatedSeq();
    task.createdSeq = largest ? *largest + 1 : 1;
    co_await dao->insertRow(task.toCompanion());
    co_return task;
  };
  auto result = co_await runGuarded(op);
  if (result.isFailure())
    logger_.warning(QStringLiteral("create task failed"), {{"resourceFileId", resourceFileId}}, result.error());
  co_return result;
}

QCoro::Task<Result<qint64>> TaskRepository::countActive() {
  auto *dao = &database_->tasksDao();
  CurrentUserGetter user = currentUser_;
  auto op = [dao, user]() -> QCoro::Task<qint64> {
    // Without a signed-in user the empty value goes on to the query, which then counts over all
    // rows.
    const std::optional<QString> userId = co_await user();
    const qint64 count = co_await dao->countActive(userId);
    co_return count;
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

// Logs nothing on failure, unlike the pin and rank writes; the caller learns of it from the Result
// alone.
QCoro::Task<Result<void>> TaskRepository::deleteById(QString taskId) {
  auto *dao = &database_->tasksDao();
  auto op = [dao, taskId]() -> QCoro::Task<void> { co_await dao->deleteById(taskId); };
  auto result = co_await runGuarded(op);
  co_return result;
}

QCoro::Task<Result<void>> TaskRepository::setPinned(bool pinned, QString taskId) {
  auto *dao = &database_->tasksDao();
  const QDateTime now = clock_.nowUtc();
  // The DAO takes the id first and the flag second, the reverse of this method's parameters.
  auto op = [dao, taskId, pinned, now]() -> QCoro::Task<void> { co_await dao->setPinned(taskId, pinned, now); };
  auto result = co_await runGuarded(op);
  if (result.isFailure())
    logger_.warning(QStringLiteral("task control update failed"), {{"taskId", taskId}}, result.error());
  co_return result;
}

QCoro::Task<Result<void>> TaskRepository::setUserRanks(std::vector<std::pair<QString, qint64>> ranks) {
  // Returning before the DAO call means no write to the tasks table, so its watches are not re-run
  // for nothing.
  if (ranks.empty()) co_return Success();
  auto *dao = &database_->tasksDao();
  const QDateTime now = clock_.nowUtc();
  // One call carries the whole list and one time, so the ranks of a reorder share their updated
  // time.
  auto op = [dao, ranks, now]() -> QCoro::Task<void> { co_await dao->updateRanks(ranks, now); };
  auto result = co_await runGuarded(op);
  if (result.isFailure())
    logger_.warning(QStringLiteral("task ranks update failed"), JsonMap::object(), result.error());
  co_return result;
}

}  // namespace ovra
