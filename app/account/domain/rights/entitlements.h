#pragma once
// The rights the app applies to the signed-in user: tier, cloud capacity, concurrent downloads and
// acceleration cards.

#include "app/account/domain/rights/membership_value_sets.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace ovra {

struct MembershipHint;

struct Entitlements {
  MembershipTier tier = MembershipTier::free;
  qint64 baseCapacityBytes = 0;
  qint64 packCapacityBytes = 0;
  // Concurrent downloads allowed, 0..64; 0 puts no cap on the download setting.
  int concurrency = 0;
  int accelerationCards = 0;
  std::optional<QDateTime> membershipExpireAt;
  std::optional<MembershipSource> membershipSource;  // when the tier is vip
  bool synced = false;

  // What the rights card shows before real entitlements exist: the hint's tier, nothing else.
  static Entitlements fromHint(const MembershipHint &hint);

  qint64 totalCapacityBytes() const { return baseCapacityBytes + packCapacityBytes; }
  bool operator==(const Entitlements &other) const = default;
  // Entitlements(tier: vip, capacity: 1024, concurrency: 3, accelerationCards: 0)
  QString toString() const;
};

}  // namespace ovra
