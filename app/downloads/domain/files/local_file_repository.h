#pragma once
// The store of downloaded files on this device (table local_files), one row per resource file.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/data/app_database.h"
#include "app/downloads/domain/tasks/task.h"

#include <QCoroTask>
#include <QHash>

#include <memory>

namespace ovra {

class LocalFileRepository {
 public:
  explicit LocalFileRepository(std::shared_ptr<db::AppDatabase> database, const Clock &clock = Clock::system());

  QCoro::Task<Result<std::optional<LocalFile>>> findByResourceFile(QString resourceFileId);
  // An empty list gives an empty map without a query.
  QCoro::Task<Result<QHash<QString, LocalFile>>> findByResourceFiles(QStringList resourceFileIds);
  // The same read inside a database job that makes several (on the database worker; throws its failure).
  static QHash<QString, LocalFile> selectByResourceFiles(db::Connection &c, const QStringList &resourceFileIds);
  QCoro::Task<Result<void>> upsert(LocalFile file);
  QCoro::Task<Result<void>> setExists(QString resourceFileId, bool exists);
  // Looks at the disk: no row → false; a changed answer is stored. Returns whether the file is there.
  QCoro::Task<Result<bool>> refreshExists(QString resourceFileId);
  QCoro::Task<Result<void>> deleteByResourceFile(QString resourceFileId);

 private:
  std::shared_ptr<db::AppDatabase> database_;
  const Clock &clock_;
  AppLogger logger_{QStringLiteral("local_file.repository")};
};

}  // namespace ovra
