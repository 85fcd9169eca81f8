#pragma once

#include "app/account/domain/rights/membership_value_sets.h"
#include "app/data/tables/capacity_snapshot_table.h"

#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace ovra {

// One capacity pack: extra cloud capacity for a period. Immutable.
struct CapacityPack {
  QString id;
  QString userId;  // empty for packs of a rights statement until they are stored
  std::optional<QString> planId;
  std::optional<QString> orderId;
  qint64 capacityBytes = 0;
  QDateTime startAt;   // UTC
  QDateTime expireAt;  // UTC
  std::optional<QDateTime> graceEndAt;
  CapacityPackStatus status = CapacityPackStatus::active;

  // A missing or unreadable start or expiry reads as 1970-01-01T00:00:00Z.
  static CapacityPack fromJson(const nlohmann::json &json);
  nlohmann::ordered_json toJson() const;
  db::CapacitySnapshotCompanion toCompanion(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
  static CapacityPack fromRow(const db::CapacityPackRow &row);

  // Whether the pack adds capacity at `t`: never when refunded, not before its start, and until its grace
  // end otherwise.
  bool countsAt(const QDateTime &t, qint64 graceDays) const;
  // The explicit grace end, else the expiry plus the grace days.
  QDateTime graceEnd(qint64 graceDays) const;

  // "CapacityPack(p-1, 1024B, expire: 2027-01-01T00:00:00.000Z)"
  QString toString() const;
  bool operator==(const CapacityPack &other) const;
};

}  // namespace ovra
