#pragma once
// Data access for vault_items: the one statement the app runs on it.

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class VaultItemsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  QCoro::Task<void> deleteByResource(QString resourceId);
};

}  // namespace ovra::db
