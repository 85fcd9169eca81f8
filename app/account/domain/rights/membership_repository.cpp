/*
 * Reads and writes membership and pack snapshots through the dao, turning errors into results.
 * Each public method wraps its work in runGuarded; except for saveMembership, that work is a
 * private coroutine which first asks who is signed in. The user is looked up afresh in each
 * operation, so an account change between two calls is noticed. The dao, the clock and this object
 * are used across suspensions and must stay alive until the returned task ends.
 */
#include "app/account/domain/rights/membership_repository.h"

#include "app/core/clock.h"
#include "app/core/run_guarded.h"

namespace ovra {

MembershipRepository::MembershipRepository(db::MembershipDao &dao, CurrentUserIdReader currentUserId,
                                           const Clock &clock)
    : dao_(dao), currentUserId_(std::move(currentUserId)), clock_(clock) {}

QCoro::Task<std::optional<QString>> MembershipRepository::signedInUser() {
  std::optional<QString> id;
  if (currentUserId_) id = co_await currentUserId_();
  // An empty id counts as nobody, so no query or delete runs with one, and an empty
  // requestedForUserId can match no user.
  if (id && id->isEmpty()) id.reset();
  co_return id;
}

QCoro::Task<Result<void>> MembershipRepository::saveMembership(Membership membership) {
  // The injected clock stamps the row, not toCompanion's default system time. The signed-in user
  // is not asked here.
  const db::MembershipSnapshotCompanion values = membership.toCompanion(clock_.nowUtc());
  auto operation = [this, values]() { return dao_.upsertMembership(values); };
  Result<void> result = co_await runGuarded(operation);
  result.onFailure(
      [this](const AppError &error) { log_.warning(QStringLiteral("save membership failed"), {}, error); });
  co_return result;
}

QCoro::Task<void> MembershipRepository::clearBody() {
  const std::optional<QString> userId = co_await signedInUser();
  if (!userId) co_return;
  co_await dao_.deleteMemberships(*userId);
}

QCoro::Task<Result<void>> MembershipRepository::clearMembership() {
  auto operation = [this]() { return clearBody(); };
  Result<void> result = co_await runGuarded(operation);
  result.onFailure(
      [this](const AppError &error) { log_.warning(QStringLiteral("clear membership failed"), {}, error); });
  co_return result;
}

QCoro::Task<void> MembershipRepository::savePacksBody(std::vector<CapacityPack> packs,
                                                      std::optional<QString> requestedForUserId) {
  const std::optional<QString> userId = co_await signedInUser();
  if (!userId) co_return;
  // The packs may have been fetched before an account switch: requested for u-1 with u-2 now
  // signed in, they are dropped. Without a requested id there is no such check, and the packs go
  // to whoever is signed in.
  if (requestedForUserId && *requestedForUserId != *userId) {
    log_.info(QStringLiteral("capacity packs dropped, account changed meanwhile"));
    co_return;
  }
  // One timestamp for the whole set, so its rows share the same update time.
  const QDateTime now = clock_.nowUtc();
  std::vector<db::CapacitySnapshotCompanion> rows;
  rows.reserve(packs.size());
  for (const CapacityPack &pack : packs) rows.push_back(pack.toCompanion(now).copyWithUserId(*userId));
  // This is a replacement, so an empty list leaves the user with no packs.
  co_await dao_.replaceCapacityPacks(*userId, std::move(rows));
}

QCoro::Task<Result<void>> MembershipRepository::saveCapacityPacks(std::vector<CapacityPack> packs,
                                                                  std::optional<QString> requestedForUserId) {
  // The lambda is mutable because it moves the packs out, so it can run only once. savePacksBody
  // takes them by value, which keeps them in its own coroutine frame across suspensions.
  auto operation = [this, packs = std::move(packs), requestedForUserId]() mutable {
    return savePacksBody(std::move(packs), requestedForUserId);
  };
  Result<void> result = co_await runGuarded(std::move(operation));
  result.onFailure(
      [this](const AppError &error) { log_.warning(QStringLiteral("save capacity packs failed"), {}, error); });
  co_return result;
}

QCoro::Task<std::optional<Membership>> MembershipRepository::loadMembershipBody() {
  const std::optional<QString> userId = co_await signedInUser();
  if (!userId) co_return std::nullopt;
  // The row comes back whatever its status or expiry; MembershipService filters for an active VIP.
  const std::optional<db::MembershipRow> row = co_await dao_.latestMembership(*userId);
  if (!row) co_return std::nullopt;
  co_return Membership::fromRow(*row);
}

// A failed load is returned without a log entry here; MembershipService raises it again and logs
// it under its own operation.
QCoro::Task<Result<std::optional<Membership>>> MembershipRepository::loadMembership() {
  auto operation = [this]() { return loadMembershipBody(); };
  Result<std::optional<Membership>> result = co_await runGuarded(operation);
  co_return result;
}

QCoro::Task<std::vector<CapacityPack>> MembershipRepository::loadPacksBody() {
  const std::optional<QString> userId = co_await signedInUser();
  std::vector<CapacityPack> packs;
  if (!userId) co_return packs;
  const std::vector<db::CapacityPackRow> rows = co_await dao_.capacityPacks(*userId);
  packs.reserve(rows.size());
  for (const db::CapacityPackRow &row : rows) packs.push_back(CapacityPack::fromRow(row));
  co_return packs;
}

QCoro::Task<Result<std::vector<CapacityPack>>> MembershipRepository::loadCapacityPacks() {
  auto operation = [this]() { return loadPacksBody(); };
  Result<std::vector<CapacityPack>> result = co_await runGuarded(operation);
  co_return result;
}

}  // namespace ovra
