#pragma once

#include "app/account/domain/rights/membership_value_sets.h"
#include "app/data/tables/membership_snapshot_table.h"

#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace ovra {

// One membership as the service states it (at sign-in, or cached from a rights statement). Immutable.
struct Membership {
  QString id;
  QString userId;
  std::optional<QString> planId;
  MembershipTier tier = MembershipTier::free;
  MembershipStatus status = MembershipStatus::none;
  MembershipSource source = MembershipSource::system;
  std::optional<QDateTime> startAt;   // UTC
  std::optional<QDateTime> expireAt;  // UTC; none: no end

  // camelCase keys first, then snake_case; unknown names take their set's fallback.
  static Membership fromJson(const nlohmann::json &json);
  nlohmann::ordered_json toJson() const;
  // Every column present; updated_at is `now`.
  db::MembershipSnapshotCompanion toCompanion(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
  static Membership fromRow(const db::MembershipRow &row);

  // A VIP membership that is active and has not ended at `at`.
  bool isActiveVipAt(const QDateTime &at) const;

  // "Membership(m-1, vip, active, expire: 2027-01-01T00:00:00.000Z)"
  QString toString() const;
  bool operator==(const Membership &other) const;
};

}  // namespace ovra
