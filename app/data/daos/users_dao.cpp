#include "app/data/daos/users_dao.h"

namespace ovra::db {

QCoro::Task<std::optional<UserRow>> UsersDao::findById(QString id) {
  co_return co_await db().run([id](Connection& c) {
    return c.selectSingle<UserRow>(QStringLiteral("SELECT * FROM \"users\" WHERE \"id\" = ?"), {id});
  });
}

QCoro::Task<void> UsersDao::upsertUser(UsersCompanion values) {
  const UsersTable* table = &users();
  co_await db().run([table, values](Connection& c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); });
}

}  // namespace ovra::db
