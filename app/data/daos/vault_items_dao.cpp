/*
 * Deletes every vault_items row of one resource in a job; having none is no failure.
 */
#include "app/data/daos/vault_items_dao.h"

namespace ovra::db {

QCoro::Task<void> VaultItemsDao::deleteByResource(QString resourceId) {
  auto job = [resourceId](Connection &c) {
    c.execute(QStringLiteral("DELETE FROM \"vault_items\" WHERE \"resource_id\" = ?"), {resourceId});
  };
  return db().run(job);
}

}  // namespace ovra::db
