#pragma once

#include <QString>

#include <optional>

namespace ovra {

// The value sets of the rights records. They travel and are stored by name; names compare exactly (case
// included) and an unknown name takes the set's fallback, so a new value on the service never fails a
// read.
enum class MembershipTier { free, vip };
enum class MembershipStatus { none, active, expired, cancelled };
enum class MembershipSource { invite, purchase, reward, system };
enum class CapacityPackStatus { active, gracePeriod, expired, refunded };

QString nameOf(MembershipTier value);
QString nameOf(MembershipStatus value);
QString nameOf(MembershipSource value);
QString nameOf(CapacityPackStatus value);

// Fallbacks: free, none, system, active.
MembershipTier membershipTierFromName(const std::optional<QString> &name);
MembershipStatus membershipStatusFromName(const std::optional<QString> &name);
MembershipSource membershipSourceFromName(const std::optional<QString> &name);
CapacityPackStatus capacityPackStatusFromName(const std::optional<QString> &name);

// "MembershipTier.vip", "CapacityPackStatus.gracePeriod" …
QString toString(MembershipTier value);
QString toString(MembershipStatus value);
QString toString(MembershipSource value);
QString toString(CapacityPackStatus value);

}  // namespace ovra
