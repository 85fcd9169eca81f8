#include "app/data/daos/configs_dao.h"

namespace ovra::db {

QCoro::Task<std::optional<ConfigRow>> ConfigsDao::readClientConfig() {
  co_return co_await db().run([](Connection& c) {
    return c.selectSingle<ConfigRow>(QStringLiteral("SELECT * FROM \"configs\" WHERE \"id\" = ?"),
                                     {QStringLiteral("client")});
  });
}

QCoro::Task<void> ConfigsDao::writeClientConfig(ConfigsCompanion values) {
  const ConfigsTable* table = &configs();
  co_await db().run([table, values](Connection& c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); });
}

}  // namespace ovra::db
