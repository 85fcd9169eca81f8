/*
 * Tracks the local copies of resource files, one row for each resource file. setExists changes the
 * presence flag and keeps the row, while deleteByResourceFile drops it. Lookups go by resource
 * file id, singly or as a map, and existingBytesOfUser sums the sizes of the rows flagged as
 * present.
 */
#include "app/data/daos/local_files_dao.h"

#include "app/data/daos/in_list_slices.h"

namespace ovra::db {

QCoro::Task<void> LocalFilesDao::upsert(LocalFilesCompanion values) {
  const LocalFilesTable *table = &localFiles();
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

QCoro::Task<void> LocalFilesDao::setExists(QString resourceFileId, bool exists, QDateTime now) {
  auto job = [resourceFileId, exists, now](Connection &c) {
    // An id without a row changes nothing, and no row is created for it. The size stays as stored,
    // so a file marked present again counts with its old size.
    c.execute(
        QStringLiteral("UPDATE \"local_files\" SET \"exists\" = ?, \"updated_at\" = ? WHERE \"resource_file_id\" = ?"),
        {toSql(exists), toSql(now), resourceFileId});
  };
  return db().run(job);
}

QCoro::Task<std::optional<LocalFileRow>> LocalFilesDao::findByResourceFile(QString resourceFileId) {
  auto job = [resourceFileId](Connection &c) {
    return c.selectSingle<LocalFileRow>(QStringLiteral("SELECT * FROM \"local_files\" WHERE \"resource_file_id\" = ?"),
                                        {resourceFileId});
  };
  return db().run(job);
}

QCoro::Task<QHash<QString, LocalFileRow>> LocalFilesDao::mapByResourceFileIds(QStringList resourceFileIds) {
  // The query sits in a static function that takes the connection, so it can also be called from
  // inside another job.
  auto job = [resourceFileIds](Connection &c) { return selectByResourceFileIds(c, resourceFileIds); };
  return db().run(job);
}

QHash<QString, LocalFileRow> LocalFilesDao::selectByResourceFileIds(Connection &c, const QStringList &resourceFileIds) {
  QHash<QString, LocalFileRow> out;  // an empty list runs no query
  // 1200 ids run three statements with 500, 500 and 200 marks, all filling the same map. An id
  // without a row is absent from the result.
  forEachInListSlice(resourceFileIds, [&](const QStringList &slice) {
    const auto rows =
        c.selectRows<LocalFileRow>(QStringLiteral("SELECT * FROM \"local_files\" WHERE \"resource_file_id\" IN (") +
                                       placeholders(slice.size()) + QLatin1Char(')'),
                                   textParams(slice));
    for (const LocalFileRow &row : rows) out.insert(row.resourceFileId, row);
  });
  return out;
}

QCoro::Task<void> LocalFilesDao::deleteByResourceFile(QString resourceFileId) {
  auto job = [resourceFileId](Connection &c) {
    c.execute(QStringLiteral("DELETE FROM \"local_files\" WHERE \"resource_file_id\" = ?"), {resourceFileId});
  };
  return db().run(job);
}

QCoro::Task<qint64> LocalFilesDao::existingBytesOfUser(QString userId) {
  auto job = [userId](Connection &c) -> qint64 {
    // SUM over no rows is NULL in SQL; COALESCE turns that into 0 before it is read as an integer.
    const ResultRows rows =
        c.select(QStringLiteral(
                     "SELECT COALESCE(SUM(\"size\"), 0) FROM \"local_files\" WHERE \"user_id\" = ? AND \"exists\" = 1"),
                 {userId});
    return rows.empty() ? 0 : readInteger(rows.front().at(0));
  };
  return db().run(job);
}

}  // namespace ovra::db
