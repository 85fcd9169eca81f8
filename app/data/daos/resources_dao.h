#pragma once
// Data access for resources and resource_files.

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class ResourcesDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // Insert, or set the present columns of the row with the same id; other key clashes fail.
  QCoro::Task<void> insertResource(ResourcesCompanion values);
  // All rows in one transaction, each inserted or (same id) updated; one failure writes none.
  QCoro::Task<void> upsertResourceFiles(std::vector<ResourceFilesCompanion> files);
  // The user's row with this info-hash whose deleted_at is NULL, or none.
  QCoro::Task<std::optional<ResourceRow>> findActiveByInfoHash(QString infoHash, QString userId);
  // Of the user's rows with this info-hash (soft-deleted ones included), the latest updated_at.
  QCoro::Task<std::optional<ResourceRow>> findLatestByInfoHash(QString infoHash, QString userId);
  // Moves a resource to a new id in resources, resource_files and tasks, all or nothing.
  QCoro::Task<void> rekeyResource(QString oldId, QString newId);
  // Removal from the cloud list: status "deleted", updated_at and deleted_at set to `now`.
  QCoro::Task<void> markDeleted(QString id, QDateTime now);
};

}  // namespace ovra::db
