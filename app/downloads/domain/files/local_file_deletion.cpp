// Forgetting a downloaded file of this device once its task is deleted.

#include "app/downloads/domain/files/local_file_repository.h"

#include "app/core/run_guarded.h"
#include "app/data/daos/local_files_dao.h"

namespace ovra {

QCoro::Task<Result<void>> LocalFileRepository::deleteByResourceFile(QString resourceFileId) {
  auto *dao = &database_->localFilesDao();
  auto op = [dao, resourceFileId]() -> QCoro::Task<void> { co_await dao->deleteByResourceFile(resourceFileId); };
  auto result = co_await runGuarded(op);
  co_return result;
}

}  // namespace ovra
