/*
 * Sits between the providers and the repository, passing list operations through and computing the
 * overview with a fallback. The invite code is read first, then the summary is tried, and local
 * records are counted only if that fails.
 */
#include "app/growth/domain/invites/invite_service.h"

#include "app/core/run_guarded.h"

namespace ovra {

QCoro::Task<Result<std::vector<Invite>>> InviteService::syncInvites() { return repository_.syncInvites(); }

QCoro::Task<Result<std::vector<Invite>>> InviteService::localInvites() { return repository_.localInvites(kLocalLimit); }

QCoro::Task<Result<InviteOverview>> InviteService::computeOverview() {
  auto computing = runGuarded([this]() -> QCoro::Task<InviteOverview> {
    std::optional<QString> code;
    if (currentInviteCode_) code = co_await currentInviteCode_();
    // No code becomes an empty string; it does not stop the statistics from being computed.
    const QString inviteCode = code.value_or(QString());
    auto summaryJob = repository_.fetchSummary();
    const Result<InviteSummary> summary = co_await std::move(summaryJob);
    if (summary.isSuccess()) co_return InviteOverview::fromSummary(summary.value(), inviteCode);
    // Counts at most kLocalLimit records, so a user with 130 stored invitations gets a total of
    // 100 here.
    auto localJob = localInvites();
    const Result<std::vector<Invite>> records = co_await std::move(localJob);
    // value() raises the failure, which ends the computation.
    co_return InviteOverview::fromRecords(records.value(), inviteCode);
  });
  Result<InviteOverview> result = co_await std::move(computing);
  if (result.isFailure()) log_.warning(QStringLiteral("compute invite overview failed"), {}, result.error());
  co_return result;
}

}  // namespace ovra
