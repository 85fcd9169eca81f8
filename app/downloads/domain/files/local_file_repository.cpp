/*
 * Reads and writes the rows of downloaded files and hands callers LocalFile values instead of
 * database rows. Its coroutines share one shape: a lambda holds the database work, and runGuarded
 * awaits it to give the Result. The lambda sits in a named local because a coroutine lambda reads
 * its captures from the closure object, which has to live until the await ends. The captures are
 * values and plain pointers, so the database has to stay alive during the wait.
 */
#include "app/downloads/domain/files/local_file_repository.h"

#include "app/core/run_guarded.h"
#include "app/core/storage_service.h"
#include "app/data/daos/local_files_dao.h"

namespace ovra {

LocalFileRepository::LocalFileRepository(std::shared_ptr<db::AppDatabase> database, const Clock &clock)
    : database_(std::move(database)), clock_(clock) {}

// A missing row is a success holding an empty optional, so a caller can tell it from a failed
// read.
QCoro::Task<Result<std::optional<LocalFile>>> LocalFileRepository::findByResourceFile(QString resourceFileId) {
  auto *dao = &database_->localFilesDao();
  auto op = [dao, resourceFileId]() -> QCoro::Task<std::optional<LocalFile>> {
    const std::optional<db::LocalFileRow> row = co_await dao->findByResourceFile(resourceFileId);
    if (!row) co_return std::optional<LocalFile>();
    co_return std::optional<LocalFile>(LocalFile::fromRow(*row));
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

QCoro::Task<Result<QHash<QString, LocalFile>>> LocalFileRepository::findByResourceFiles(QStringList resourceFileIds) {
  db::AppDatabase *database = database_.get();
  auto op = [database, resourceFileIds]() -> QCoro::Task<QHash<QString, LocalFile>> {
    if (resourceFileIds.isEmpty()) co_return QHash<QString, LocalFile>();
    // The query and the conversion to LocalFile both happen inside the job, which carries its own
    // copy of the ids.
    auto job = [resourceFileIds](db::Connection &c) { return selectByResourceFiles(c, resourceFileIds); };
    QHash<QString, LocalFile> out = co_await database->run(job);
    co_return out;
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

QHash<QString, LocalFile> LocalFileRepository::selectByResourceFiles(db::Connection &c,
                                                                     const QStringList &resourceFileIds) {
  QHash<QString, LocalFile> out;
  const QHash<QString, db::LocalFileRow> rows = db::LocalFilesDao::selectByResourceFileIds(c, resourceFileIds);
  for (auto it = rows.cbegin(); it != rows.cend(); ++it) out.insert(it.key(), LocalFile::fromRow(it.value()));
  return out;
}

QCoro::Task<Result<void>> LocalFileRepository::upsert(LocalFile file) {
  auto *dao = &database_->localFilesDao();
  auto op = [dao, file]() -> QCoro::Task<void> { co_await dao->upsert(file.toCompanion()); };
  auto result = co_await runGuarded(op);
  co_return result;
}

QCoro::Task<Result<void>> LocalFileRepository::setExists(QString resourceFileId, bool exists) {
  auto *dao = &database_->localFilesDao();
  // Read before the first wait, so the row gets the time of the call, not of the write.
  const QDateTime now = clock_.nowUtc();
  auto op = [dao, resourceFileId, exists, now]() -> QCoro::Task<void> {
    co_await dao->setExists(resourceFileId, exists, now);
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

QCoro::Task<Result<bool>> LocalFileRepository::refreshExists(QString resourceFileId) {
  auto *dao = &database_->localFilesDao();
  const QDateTime now = clock_.nowUtc();
  AppLogger *log = &logger_;
  auto op = [dao, resourceFileId, now, log]() -> QCoro::Task<bool> {
    const std::optional<db::LocalFileRow> row = co_await dao->findByResourceFile(resourceFileId);
    if (!row) co_return false;
    const bool onDisk = StorageService::fileExists(row->localUri);
    // Written only when the disk disagrees with the row: a row with exists true whose file is gone
    // gets false, and the call returns false. Without this test a refresh would rewrite unchanged
    // rows.
    if (onDisk != row->exists) {
      co_await dao->setExists(resourceFileId, onDisk, now);
      log->debug(QStringLiteral("local file existence changed"),
                 {{"resourceFileId", resourceFileId}, {"exists", onDisk}});
    }
    co_return onDisk;
  };
  auto result = co_await runGuarded(op);
  co_return result;
}

}  // namespace ovra
