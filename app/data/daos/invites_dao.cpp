/*
 * Stores invites in batches and lists those of one inviter, newest first.
 */
#include "app/data/daos/invites_dao.h"

namespace ovra::db {

QCoro::Task<void> InvitesDao::upsertInvites(std::vector<InvitesCompanion> invites) {
  // The parameter has the same name as the table accessor and hides it, so `this->` is needed to
  // reach the table.
  const InvitesTable *table = &this->invites();
  auto job = [table, invites](Connection &c) {
    for (const InvitesCompanion &invite : invites) c.insert(*table, invite, InsertMode::UpsertOnPrimaryKey);
  };
  // The loop needs the transaction: without it a failing invite would leave the earlier ones
  // written.
  return db().transaction(job);
}

QCoro::Task<std::vector<InviteRow>> InvitesDao::invitesOfInviter(QString inviterUserId, qint64 limit) {
  auto job = [inviterUserId, limit](Connection &c) {
    return c.selectRows<InviteRow>(QStringLiteral("SELECT * FROM \"invites\" WHERE \"inviter_user_id\" = ? "
                                                  "ORDER BY \"created_at\" DESC LIMIT ?"),
                                   {inviterUserId, limit});
  };
  return db().run(job);
}

}  // namespace ovra::db
