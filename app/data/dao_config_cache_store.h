#pragma once

#include "app/core/config/config_cache_store.h"

namespace ovra::db {
class ConfigsDao;
}

namespace ovra {

// The configuration cache in the app's database (table configs, row "client"): core's cache port over
// the configs DAO.
class DaoConfigCacheStore final : public ConfigCacheStore {
 public:
  explicit DaoConfigCacheStore(db::ConfigsDao &dao) : m_dao(dao) {}

  QCoro::Task<std::optional<ConfigCacheRow>> readClientRow() override;
  QCoro::Task<> writeClientRow(ConfigCacheRow row) override;

 private:
  db::ConfigsDao &m_dao;
};

}  // namespace ovra
