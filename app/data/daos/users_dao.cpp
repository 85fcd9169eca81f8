/*
 * Reads one user by id or upserts one, each as a job that owns copies of its arguments and runs
 * through db().run.
 */
#include "app/data/daos/users_dao.h"

namespace ovra::db {

QCoro::Task<std::optional<UserRow>> UsersDao::findById(QString id) {
  auto job = [id](Connection &c) {
    return c.selectSingle<UserRow>(QStringLiteral("SELECT * FROM \"users\" WHERE \"id\" = ?"), {id});
  };
  return db().run(job);
}

QCoro::Task<void> UsersDao::upsertUser(UsersCompanion values) {
  const UsersTable *table = &users();
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

}  // namespace ovra::db
