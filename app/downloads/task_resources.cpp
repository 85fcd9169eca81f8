/*
 * Reads resources and their files from the database, and writes the download state of files, for
 * the task service. Each method packs its arguments into a job that the database runs with its own
 * connection, so the job captures copies and touches no member. Lookups give an empty value for an
 * unknown id, except the detail read, which turns it into a not-found error.
 */
#include "app/downloads/task_resources.h"

#include "app/core/app_error.h"
#include "app/data/daos/dao_base.h"

namespace ovra {

namespace {

// Shared by getDetail and findResource. A resource marked as deleted is still returned, with its
// flag set, so callers must check the flag themselves.
std::optional<TaskResourceInfo> selectResource(db::Connection& c, const QString& resourceId) {
  const auto row = c.selectSingle<db::ResourceRow>(QStringLiteral("SELECT * FROM \"resources\" WHERE \"id\" = ?"),
                                                   {resourceId});
  if (!row) return std::nullopt;
  TaskResourceInfo info;
  info.id = row->id;
  info.infoHash = row->infoHash;
  info.magnet = row->magnet;
  // Either mark is enough: a deletion time or the status text.
  info.deleted = row->deletedAt.has_value() || row->status == QStringLiteral("deleted");
  info.vaulted = row->vaultFlag;
  for (const db::ResultRow& file :
       c.select(QStringLiteral("SELECT \"id\" FROM \"resource_files\" WHERE \"resource_id\" = ? ORDER BY \"file_index\""),
                {resourceId})) {
    info.fileIds << db::readText(file.at(0));
  }
  return info;
}

}  // namespace

QCoro::Task<void> DatabaseTaskResources::setFileDownloadStatus(QString resourceFileId, QString status) {
  return setFilesDownloadStatus(QStringList{resourceFileId}, status);
}

QCoro::Task<void> DatabaseTaskResources::setFilesDownloadStatus(QStringList resourceFileIds, QString status) {
  // Whole seconds, taken once, so the files of one call share their updated time.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  auto job = [resourceFileIds, status, now](db::Connection& c) {
    // With no ids the job ends without running a statement.
    if (resourceFileIds.isEmpty()) return;
    // The order must match the question marks: status, time, then the ids. Three ids make five
    // parameters, the last three inside the IN list.
    db::SqlParams params{status, now};
    const db::SqlParams ids = db::textParams(resourceFileIds);
    params.insert(params.end(), ids.begin(), ids.end());
    c.execute(QStringLiteral("UPDATE \"resource_files\" SET \"download_status\" = ?, \"updated_at\" = ? WHERE \"id\" IN (") +
                  db::placeholders(resourceFileIds.size()) + QLatin1Char(')'),
              params);
  };
  return database_->run(job);
}

QCoro::Task<TaskResourceInfo> DatabaseTaskResources::getDetail(QString resourceId) {
  auto job = [resourceId](db::Connection& c) { return selectResource(c, resourceId); };
  const std::optional<TaskResourceInfo> info = co_await database_->run(job);
  // Raising leaves the coroutine here, so the value read below is present.
  if (!info) AppError::create(AppErrorCode::notFound, QStringLiteral("资源不存在"))->raise();
  co_return TaskResourceInfo(*info);
}

QCoro::Task<std::optional<TaskResourceFileInfo>> DatabaseTaskResources::findFile(QString resourceFileId) {
  auto job = [resourceFileId](db::Connection& c) -> std::optional<TaskResourceFileInfo> {
    const auto row = c.selectSingle<db::ResourceFileRow>(
        QStringLiteral("SELECT * FROM \"resource_files\" WHERE \"id\" = ?"), {resourceFileId});
    if (!row) return std::nullopt;
    // Only the first four fields are set; size, path, name and media type keep their defaults, and
    // listFiles is the read that fills them.
    return TaskResourceFileInfo{row->id, row->resourceId, row->fileIndex, row->downloadStatus};
  };
  return database_->run(job);
}

QCoro::Task<std::optional<TaskResourceInfo>> DatabaseTaskResources::findResource(QString resourceId) {
  auto job = [resourceId](db::Connection& c) { return selectResource(c, resourceId); };
  return database_->run(job);
}

}  // namespace ovra
