/*
 * Reads and writes the cached configuration row. The read looks up the fixed id "client", so a
 * written value set must carry that id to be found again.
 */
#include "app/data/daos/configs_dao.h"

namespace ovra::db {

QCoro::Task<std::optional<ConfigRow>> ConfigsDao::readClientConfig() {
  auto job = [](Connection &c) {
    return c.selectSingle<ConfigRow>(QStringLiteral("SELECT * FROM \"configs\" WHERE \"id\" = ?"),
                                     {QStringLiteral("client")});
  };
  return db().run(job);
}

QCoro::Task<void> ConfigsDao::writeClientConfig(ConfigsCompanion values) {
  const ConfigsTable *table = &configs();
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

}  // namespace ovra::db
