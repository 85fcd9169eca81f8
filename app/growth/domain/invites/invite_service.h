#pragma once
// Combines the service's statistics with the local records: the overview falls back to counting the
// stored invitations when the summary cannot be fetched.

#include "app/core/app_logger.h"
#include "app/growth/domain/invites/invite_repository.h"

namespace ovra {

class InviteService {
 public:
  static constexpr int kLocalLimit = 100;
  // The signed-in user's invite code, or none (no user, no code, or a failed read).
  using InviteCodeReader = std::function<QCoro::Task<std::optional<QString>>()>;

  InviteService(InviteRepository &repository, InviteCodeReader currentInviteCode)
      : repository_(repository), currentInviteCode_(std::move(currentInviteCode)) {}

  QCoro::Task<Result<std::vector<Invite>>> syncInvites();
  QCoro::Task<Result<std::vector<Invite>>> localInvites();
  QCoro::Task<Result<InviteOverview>> computeOverview();

 private:
  InviteRepository &repository_;
  InviteCodeReader currentInviteCode_;
  AppLogger log_{QStringLiteral("invite.service")};
};

}  // namespace ovra
