#pragma once
// Data access for configs: the one cached remote configuration row "client".

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class ConfigsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  QCoro::Task<std::optional<ConfigRow>> readClientConfig();
  // Insert, or replace the stored row with the same values (ConfigsCompanion::forClient).
  QCoro::Task<void> writeClientConfig(ConfigsCompanion values);
};

}  // namespace ovra::db
