#pragma once
// Data access for local_files.

#include "app/data/daos/dao_base.h"

#include <QHash>

namespace ovra::db {

class LocalFilesDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // Insert, or set the present columns of the row of the same resource file.
  QCoro::Task<void> upsert(LocalFilesCompanion values);
  QCoro::Task<void> setExists(QString resourceFileId, bool exists, QDateTime now);
  QCoro::Task<std::optional<LocalFileRow>> findByResourceFile(QString resourceFileId);
  // Rows of the listed resource files by id; an empty list gives an empty map without a query.
  QCoro::Task<QHash<QString, LocalFileRow>> mapByResourceFileIds(QStringList resourceFileIds);
  static QHash<QString, LocalFileRow> selectByResourceFileIds(Connection &c, const QStringList &resourceFileIds);
  QCoro::Task<void> deleteByResourceFile(QString resourceFileId);
  // Sum of size over the user's rows whose file still exists; 0 when there are none.
  QCoro::Task<qint64> existingBytesOfUser(QString userId);
};

}  // namespace ovra::db
