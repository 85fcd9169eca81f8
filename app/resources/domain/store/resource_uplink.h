#pragma once
// What the resource repository tells the service: a stored resource is reported with its files (the
// service may answer with its own id, which the local row then takes), and a sync pushes the local
// renames, vault flags and removals the service has not seen. Best effort: failures are only logged.

#include "app/core/app_logger.h"
#include "app/data/daos/resources_dao.h"
#include "app/resources/domain/store/remote_resource_map.h"
#include "app/resources/domain/store/resource_file.h"
#include "app/resources/domain/store/resources_api.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace ovra {

class ResourceUplink {
 public:
  static constexpr int kMaxPushesPerSync = 20;

  ResourceUplink(db::ResourcesDao &resources, ResourcesApi &api);
  ~ResourceUplink();
  ResourceUplink(const ResourceUplink &) = delete;
  ResourceUplink &operator=(const ResourceUplink &) = delete;

  // Reports a resource with its files (nothing without files). Never fails.
  QCoro::Task<void> report(std::vector<ResourceFile> files, QString id, QString infoHash, std::optional<QString> magnet,
                           QString name, qint64 totalSize, bool vaultFlag);
  // Reports local rows newer than the service's (at most kMaxPushesPerSync), then pushes their names and
  // vault flags, and the removals made after the service's last change (at most kMaxPushesPerSync).
  QCoro::Task<void> pushLocalChanges(std::vector<db::ResourceRow> local, RemoteResourceMap remote);

 private:
  QCoro::Task<void> adoptServerId(QString localId, nlohmann::json reply);
  QCoro::Task<void> pushOrLogLocalOnly(QString label, QCoro::Task<void> push);

  db::ResourcesDao &resources_;
  ResourcesApi &api_;
  AppLogger log_{QStringLiteral("resource.repository")};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovra
