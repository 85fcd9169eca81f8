#pragma once
// The rights statement of the service ("/user/entitlement") as the app holds it. Byte amounts stay decimal
// texts, as the service sends them; readers turn them into integers where they need them.

#include "app/account/domain/rights/capacity_pack.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovra {

// One entry of the statement's capacityPacks.
struct ServerCapacityPack {
  QString id;
  qint64 capacityBytes = 0;
  QString status;
  std::optional<QDateTime> startsAt;  // UTC
  std::optional<QDateTime> expireAt;  // UTC

  static ServerCapacityPack fromJson(const nlohmann::json &json);
  bool operator==(const ServerCapacityPack &) const = default;
};

struct ServerEntitlement {
  QString capacity;
  QString capacityBytes;
  bool vip = false;
  qint64 concurrent = 0;
  std::optional<QDateTime> expire;  // UTC
  QString baseCapacityBytes = QStringLiteral("0");
  QString packCapacityBytes = QStringLiteral("0");
  QString levelBonusBytes = QStringLiteral("0");
  qint64 rewardConcurrent = 0;
  qint64 levelTaskBonus = 0;
  qint64 speedStoneConcurrent = 0;
  qint64 accelerationCards = 0;
  qint64 vipDailyAccelerateCards = 0;
  QStringList sources;
  std::vector<ServerCapacityPack> capacityPackEntries;
  std::optional<QString> membershipPlanCode;
  std::optional<QString> membershipPlanName;
  std::optional<qint64> membershipPlanDurationDays;

  // camelCase keys only; every missing or unreadable field takes its default.
  static ServerEntitlement fromJson(const nlohmann::json &json);

  // The statement's packs as local packs, in order: entries without an expiry are skipped; one without a
  // start starts at its expiry; the owner stays empty until they are stored.
  std::vector<CapacityPack> capacityPacks() const;
  ServerEntitlement copyWithAccelerationCards(qint64 cards) const;

  // A decimal byte text as an integer; empty or unparsable texts count as 0.
  static qint64 bytesOf(const QString &decimal);

  // "ServerEntitlement(1 TB, vip: true, concurrent: 5)"
  QString toString() const;
  bool operator==(const ServerEntitlement &) const = default;
};

}  // namespace ovra
