#pragma once
// Data access for the users table (devices has none: only the schema and the purge touch it).

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class UsersDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // The row with this id, or none.
  QCoro::Task<std::optional<UserRow>> findById(QString id);
  // Insert, or set the present columns of the row with the same id.
  QCoro::Task<void> upsertUser(UsersCompanion values);
};

}  // namespace ovra::db
