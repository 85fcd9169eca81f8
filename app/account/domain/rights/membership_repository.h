#pragma once
// The membership and capacity-pack snapshots of the signed-in user in the local database.

#include "app/account/domain/rights/capacity_pack.h"
#include "app/account/domain/rights/membership.h"
#include "app/core/app_logger.h"
#include "app/core/result.h"
#include "app/data/daos/membership_dao.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

namespace ovra {

class Clock;

// The signed-in user's id at the moment of asking; none when nobody is signed in.
using CurrentUserIdReader = std::function<QCoro::Task<std::optional<QString>>()>;

// Every operation is guarded: a failure comes back as a Failure (writes log it at warning level) and
// leaves the tables as they were. Without a signed-in user, clears and pack saves do nothing and loads
// give nothing.
class MembershipRepository {
 public:
  // The dao and the clock must outlive the repository.
  MembershipRepository(db::MembershipDao &dao, CurrentUserIdReader currentUserId, const Clock &clock);

  // Insert-or-update by id; the membership's own owner is written unchanged.
  QCoro::Task<Result<void>> saveMembership(Membership membership);
  // Deletes every membership row of the signed-in user.
  QCoro::Task<Result<void>> clearMembership();
  // Replaces the signed-in user's packs in one transaction, each stored under that user. With
  // `requestedForUserId` given, a signed-in user other than that one keeps the rows untouched (the packs
  // belong to someone else) and the call reports success.
  QCoro::Task<Result<void>> saveCapacityPacks(std::vector<CapacityPack> packs,
                                              std::optional<QString> requestedForUserId = std::nullopt);
  // The signed-in user's membership with the latest expiry (one without an end sorts last).
  QCoro::Task<Result<std::optional<Membership>>> loadMembership();
  // The signed-in user's packs, latest expiry first.
  QCoro::Task<Result<std::vector<CapacityPack>>> loadCapacityPacks();

 private:
  QCoro::Task<void> clearBody();
  QCoro::Task<void> savePacksBody(std::vector<CapacityPack> packs, std::optional<QString> requestedForUserId);
  QCoro::Task<std::optional<Membership>> loadMembershipBody();
  QCoro::Task<std::vector<CapacityPack>> loadPacksBody();
  QCoro::Task<std::optional<QString>> signedInUser();

  db::MembershipDao &dao_;
  CurrentUserIdReader currentUserId_;
  const Clock &clock_;
  AppLogger log_{QStringLiteral("membership.repository")};
};

}  // namespace ovra
