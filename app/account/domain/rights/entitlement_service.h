#pragma once
// Turns the membership and pack snapshots, the held rights statement, the configuration and the active
// reward grants into the user's entitlements. The statement can only raise the configured values.

#include "app/account/domain/rights/capacity_pack.h"
#include "app/account/domain/rights/entitlements.h"
#include "app/account/domain/rights/membership.h"
#include "app/account/domain/rights/reward_grant.h"
#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"

#include <QDateTime>

#include <optional>
#include <vector>

namespace ovra {

class Clock;

// What the held statement contributes; all 0 without one.
struct ServerEntitlementFigures {
  qint64 accelerationCards = 0;
  qint64 baseCapacityBytes = 0;
  qint64 concurrent = 0;
  qint64 packCapacityBytes = 0;
};

struct EntitlementInputs {
  std::optional<Membership> membership;
  std::vector<CapacityPack> packs;
  QDateTime now;  // UTC
  std::vector<RewardGrant> grants;
  ServerEntitlementFigures server;
  bool synced = true;
};

class EntitlementService {
 public:
  explicit EntitlementService(const Clock &clock) : clock_(clock) {}

  // Raises the configuration's error when one of its integers cannot be read.
  Entitlements compute(const EntitlementInputs &inputs, const RemoteConfig &config);
  // Writes "entitlements computed" at debug level once per changed key, and at most once a minute for an
  // unchanged one.
  void logComputed(const LogData &data, const QString &key);

 private:
  const Clock &clock_;
  std::optional<QString> lastKey_;
  qint64 lastLogMicros_ = 0;
  AppLogger log_{QStringLiteral("entitlement.service")};
};

}  // namespace ovra
