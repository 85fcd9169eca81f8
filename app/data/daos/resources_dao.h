#pragma once
// Data access for resources and resource_files.

#include "app/data/daos/dao_base.h"

#include <QHash>

namespace ovra::db {

class ResourcesDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // Insert, or set the present columns of the row with the same id; other key clashes fail.
  QCoro::Task<void> insertResource(ResourcesCompanion values);
  // A row merged from the service's list over the stored row `basis` (none: the row was not stored).
  struct MergedResource {
    ResourcesCompanion values;
    std::optional<ResourceRow> basis;
  };
  // insertResource for each merged row, all in one transaction, except a row whose stored version no
  // longer matches its basis: a local change written after the merge read it (a rename, a move into or
  // out of the vault, a removal) is newer than the merge and stays. Gives how many rows were left.
  QCoro::Task<qint64> insertMergedResources(std::vector<MergedResource> rows);
  // Plain inserts in one transaction: a row whose id (or resource and file index) exists already
  // fails the batch and none of its rows is written.
  QCoro::Task<void> insertResourceFiles(std::vector<ResourceFilesCompanion> files);
  // The row with this id, whoever owns it, removed or not.
  QCoro::Task<std::optional<ResourceRow>> findById(QString id);
  // The user's row with this info-hash whose deleted_at is NULL, or none.
  QCoro::Task<std::optional<ResourceRow>> findActiveByInfoHash(QString infoHash, QString userId);
  // Of the user's rows with this info-hash (soft-deleted ones included), the latest updated_at.
  QCoro::Task<std::optional<ResourceRow>> findLatestByInfoHash(QString infoHash, QString userId);
  // findLatestByInfoHash for many hashes in one read: hash -> the user's latest row with it.
  QCoro::Task<QHash<QString, ResourceRow>> latestByInfoHashes(QString userId, QStringList infoHashes);
  // The user's rows without deleted_at, newest updated first, at most `limit`. vaultOnly keeps only
  // vaulted rows; otherwise includeVaulted false drops them.
  QCoro::Task<std::vector<ResourceRow>> listByUser(QString userId, qint64 limit, bool includeVaulted, bool vaultOnly);
  // The user's 200 most recently updated rows, removed ones included.
  QCoro::Task<std::vector<ResourceRow>> listForSync(QString userId);
  // COUNT of the user's rows without deleted_at.
  QCoro::Task<qint64> countActive(QString userId);
  // The file rows of a resource, file_index ascending.
  QCoro::Task<std::vector<ResourceFileRow>> filesOfResource(QString resourceId);
  // One file row by id, or none.
  QCoro::Task<std::optional<ResourceFileRow>> findFile(QString id);
  // File rows by id for the ids that exist; an empty list runs no query.
  QCoro::Task<QHash<QString, ResourceFileRow>> resourceFilesByIds(QStringList ids);
  // download_status and updated_at of the listed file rows; an empty list runs nothing.
  QCoro::Task<void> setFilesDownloadStatus(QString status, QStringList ids, QDateTime updatedAt);
  QCoro::Task<void> updateFileStatus(QString id, QString status, QDateTime updatedAt);
  // The resource id that the file rows written under `oldId` belong to now (file ids keep the id a
  // resource had when they were written), or none.
  QCoro::Task<std::optional<QString>> resourceIdOfFilesWrittenAs(QString oldId);
  // The resource file ids of the newest `limit` completed tasks that belong to the user or to nobody.
  QCoro::Task<QStringList> completedTaskFileIds(QString userId, qint64 limit);
  // Moves a resource to a new id in resources, resource_files, tasks and vault_items, all or nothing.
  QCoro::Task<void> rekeyResource(QString oldId, QString newId);
  // Removal from the cloud list: status "deleted", updated_at and deleted_at set to `now`.
  QCoro::Task<void> markDeleted(QString id, QDateTime now);
  QCoro::Task<qint64> updateName(QString id, QString name, QDateTime now);
  QCoro::Task<qint64> updateVaultFlag(QString id, QDateTime now, bool flag);
};

}  // namespace ovra::db
