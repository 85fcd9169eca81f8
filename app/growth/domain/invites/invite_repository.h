#pragma once
// The user's invitations: fetched from the service into the invites table, read back from it, and the
// statistics summary. Nothing here throws: every operation gives a Result.

#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/growth/domain/invites/invite_records.h"
#include "app/growth/domain/invites/invites_api.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace ovra {

namespace db {
class InvitesDao;
}

class InviteRepository {
 public:
  using UserIdReader = std::function<QCoro::Task<std::optional<QString>>()>;

  InviteRepository(db::InvitesDao &dao, InvitesApi api, UserIdReader currentUserId)
      : dao_(dao), api_(std::move(api)), currentUserId_(std::move(currentUserId)) {}

  // Fetches the list and stores it (written before this completes); a failed fetch leaves the table.
  QCoro::Task<Result<std::vector<Invite>>> syncInvites();
  QCoro::Task<Result<InviteSummary>> fetchSummary();
  // The current user's stored invitations, newest first; no user gives an empty list.
  QCoro::Task<Result<std::vector<Invite>>> localInvites(int limit);

 private:
  db::InvitesDao &dao_;
  InvitesApi api_;
  UserIdReader currentUserId_;
  AppLogger log_{QStringLiteral("invite.repository")};
};

}  // namespace ovra
