/*
 * Adapts core's configuration cache port to the database by copying fields between the port's row
 * type and the DAO's types. The DAO is held by reference, so it must outlive the store.
 */
#include "app/data/dao_config_cache_store.h"

#include "app/data/daos/configs_dao.h"

namespace ovra {

QCoro::Task<std::optional<ConfigCacheRow>> DaoConfigCacheStore::readClientRow() {
  const std::optional<db::ConfigRow> stored = co_await m_dao.readClientConfig();
  std::optional<ConfigCacheRow> row;
  if (stored) row = ConfigCacheRow{stored->version, stored->payloadJson, stored->updatedAt};
  co_return row;
}

QCoro::Task<> DaoConfigCacheStore::writeClientRow(ConfigCacheRow row) {
  db::ConfigsCompanion values = db::ConfigsCompanion::forClient(row.version, row.payloadJson, row.updatedAt);
  co_await m_dao.writeClientConfig(std::move(values));
}

}  // namespace ovra
