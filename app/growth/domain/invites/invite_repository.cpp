/*
 * Moves invitations from the service into the local table and reads them back for the current
 * user. Each operation runs its work inside runGuarded and hands the caller a result. A sync
 * passes through JSON, records and rows in that order, and returns the fetched records rather than
 * rereading the table.
 */
#include "app/growth/domain/invites/invite_repository.h"

#include "app/core/run_guarded.h"
#include "app/data/daos/invites_dao.h"

namespace ovra {

QCoro::Task<Result<std::vector<Invite>>> InviteRepository::syncInvites() {
  auto fetching = runGuarded([this]() -> QCoro::Task<std::vector<Invite>> {
    // One entry is converted at a time and order is kept; the task uses this, so the repository
    // must outlive the wait.
    const std::vector<nlohmann::json> answer = co_await api_.list();
    std::vector<Invite> invites;
    invites.reserve(answer.size());
    for (const nlohmann::json &entry : answer) invites.push_back(Invite::fromJson(entry));
    co_return invites;
  });
  Result<std::vector<Invite>> fetched = co_await std::move(fetching);
  if (fetched.isFailure()) {
    log_.info(QStringLiteral("sync invites failed"), {}, fetched.error());
    co_return fetched;
  }
  const std::vector<Invite> &invites = fetched.value();
  // An empty answer skips the write, so rows stored earlier stay in the table.
  if (!invites.empty()) {
    std::vector<db::InvitesCompanion> rows;
    rows.reserve(invites.size());
    for (const Invite &invite : invites) rows.push_back(invite.toCompanion());
    // The list is shown even when the cache cannot be written: its failure is not looked at here.
    auto storing = runGuarded([this, rows]() -> QCoro::Task<void> { co_await dao_.upsertInvites(rows); });
    const Result<void> stored = co_await std::move(storing);
    (void)stored;
  }
  log_.info(QStringLiteral("invites synced"), {{"count", qint64(invites.size())}});
  co_return fetched;
}

QCoro::Task<Result<InviteSummary>> InviteRepository::fetchSummary() {
  auto fetching = runGuarded([this]() -> QCoro::Task<InviteSummary> {
    const nlohmann::json answer = co_await api_.summary();
    co_return InviteSummary::fromJson(answer);
  });
  Result<InviteSummary> result = co_await std::move(fetching);
  // The failure is logged and still returned, which lets the overview fall back to local records.
  if (result.isFailure()) log_.info(QStringLiteral("fetch invite summary failed"), {}, result.error());
  co_return result;
}

QCoro::Task<Result<std::vector<Invite>>> InviteRepository::localInvites(int limit) {
  auto reading = runGuarded([this, limit]() -> QCoro::Task<std::vector<Invite>> {
    std::optional<QString> userId;
    // The user is looked up on each call, so a change of account takes effect at the next read.
    if (currentUserId_) userId = co_await currentUserId_();
    std::vector<Invite> invites;
    // Stops before the query, so a signed-out read is a success with no rows.
    if (!userId || userId->isEmpty()) co_return invites;
    const std::vector<db::InviteRow> rows = co_await dao_.invitesOfInviter(*userId, limit);
    invites.reserve(rows.size());
    for (const db::InviteRow &row : rows) invites.push_back(Invite::fromRow(row));
    co_return invites;
  });
  Result<std::vector<Invite>> result = co_await std::move(reading);
  co_return result;
}

}  // namespace ovra
