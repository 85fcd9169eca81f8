#pragma once
// Data access for invites.

#include "app/data/daos/dao_base.h"

namespace ovra::db {

class InvitesDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  // One batch, all or nothing: a stored id gets its columns replaced by the value set's. Written as
  // INSERT ... ON CONFLICT(id) DO UPDATE, so a clash on the inviter/invitee key fails the batch instead
  // of silently deleting the other row.
  QCoro::Task<void> upsertInvites(std::vector<InvitesCompanion> invites);
  // The inviter's rows, newest created_at first, at most `limit`.
  QCoro::Task<std::vector<InviteRow>> invitesOfInviter(QString inviterUserId, qint64 limit);
};

}  // namespace ovra::db
