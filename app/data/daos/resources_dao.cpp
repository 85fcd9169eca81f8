#include "app/data/daos/resources_dao.h"

namespace ovra::db {

QCoro::Task<void> ResourcesDao::insertResource(ResourcesCompanion values) {
  const ResourcesTable* table = &resources();
  auto job = [table, values](Connection& c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

QCoro::Task<void> ResourcesDao::upsertResourceFiles(std::vector<ResourceFilesCompanion> files) {
  const ResourceFilesTable* table = &resourceFiles();
  auto job = [table, files](Connection& c) {
    for (const ResourceFilesCompanion& f : files) c.insert(*table, f, InsertMode::UpsertOnPrimaryKey);
  };
  return db().transaction(job);
}

QCoro::Task<std::optional<ResourceRow>> ResourcesDao::findActiveByInfoHash(QString infoHash, QString userId) {
  auto job = [infoHash, userId](Connection& c) {
    return c.selectSingle<ResourceRow>(QStringLiteral("SELECT * FROM \"resources\" WHERE \"user_id\" = ? AND "
                                                      "\"info_hash\" = ? AND \"deleted_at\" IS NULL"),
                                       {userId, infoHash});
  };
  return db().run(job);
}

QCoro::Task<std::optional<ResourceRow>> ResourcesDao::findLatestByInfoHash(QString infoHash, QString userId) {
  auto job = [infoHash, userId](Connection& c) {
    return c.selectSingle<ResourceRow>(QStringLiteral("SELECT * FROM \"resources\" WHERE \"user_id\" = ? AND "
                                                      "\"info_hash\" = ? ORDER BY \"updated_at\" DESC LIMIT 1"),
                                       {userId, infoHash});
  };
  return db().run(job);
}

QCoro::Task<void> ResourcesDao::rekeyResource(QString oldId, QString newId) {
  auto job = [oldId, newId](Connection& c) {
    if (oldId == newId) return;
    c.transaction([&](Connection& tx) {
      // The new id is written to the parent before its children follow; the check waits for the commit.
      tx.execute(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
      tx.execute(QStringLiteral("UPDATE \"resources\" SET \"id\" = ? WHERE \"id\" = ?"), {newId, oldId});
      tx.execute(QStringLiteral("UPDATE \"resource_files\" SET \"resource_id\" = ? WHERE \"resource_id\" = ?"),
                 {newId, oldId});
      tx.execute(QStringLiteral("UPDATE \"tasks\" SET \"resource_id\" = ? WHERE \"resource_id\" = ?"), {newId, oldId});
    });
  };
  return db().run(job);
}

QCoro::Task<void> ResourcesDao::markDeleted(QString id, QDateTime now) {
  auto job = [id, now](Connection& c) {
    c.execute(QStringLiteral("UPDATE \"resources\" SET \"status\" = 'deleted', \"updated_at\" = ?, "
                             "\"deleted_at\" = ? WHERE \"id\" = ?"),
              {toSql(now), toSql(now), id});
  };
  return db().run(job);
}

}  // namespace ovra::db
