#pragma once
// How much of the cloud capacity a user's resources take, and whether a new resource still fits.
// Stateless: every answer comes from the arguments.

#include "app/core/app_logger.h"

#include <QString>

#include <vector>

namespace ovra {

struct Resource;

struct CapacityUsage {
  qint64 usedBytes = 0;
  qint64 resourceCount = 0;

  bool operator==(const CapacityUsage &) const = default;
  // CapacityUsage(<bytes> bytes / <n> resources)
  QString toString() const;
};

struct CapacityCheckResult {
  bool allowed = false;
  bool operator==(const CapacityCheckResult &) const = default;
};

class CapacityService {
 public:
  // Sum of the sizes of the resources that are not removed, each info-hash counted once (the first
  // one met in the given order).
  CapacityUsage computeUsage(const std::vector<Resource> &resources) const;
  // Allowed when capacity >= used + incoming; a rejection is logged with the three figures.
  CapacityCheckResult check(qint64 capacityBytes, qint64 incomingBytes, const CapacityUsage &usage) const;

 private:
  AppLogger log_{QStringLiteral("capacity.service")};
};

}  // namespace ovra
