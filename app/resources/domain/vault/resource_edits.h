#pragma once
// The user's own changes to a resource row (removal from the cloud list, a new name, the vault flag):
// written locally first, then pushed to the service in the background. A failed push is only logged;
// the next resource sync settles both sides.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace ovra {

class ResourceRepository;
class ResourcesApi;
namespace db {
class ResourcesDao;
}

class ResourceEdits {
 public:
  ResourceEdits(db::ResourcesDao &resources, ResourcesApi &api, const Clock &clock = Clock::system());

  // Marks the row deleted: the files, tasks, local files and files on disk stay.
  QCoro::Task<Result<void>> removeFromCloud(QString resourceId);
  // The name trimmed; empty → ValidationError "资源名称不能为空" (nothing written).
  QCoro::Task<Result<void>> rename(QString name, QString resourceId);
  QCoro::Task<Result<void>> setVaultFlag(QString resourceId, bool flag);

  // Starts the push and returns at once; its failure is logged at info as "resource <label> synced
  // locally only".
  void pushInBackground(std::function<QCoro::Task<void>()> push, QString label);

 private:
  db::ResourcesDao &resources_;
  ResourcesApi &api_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("resource.repository")};
};

}  // namespace ovra
