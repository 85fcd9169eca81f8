#pragma once
// How much of the cloud capacity a user's resources take, and whether a new resource still fits.
// Stateless: every answer comes from the arguments.

#include "app/core/app_logger.h"

#include <QString>

#include <vector>

namespace ovra {

// What capacity usage needs of one stored resource; the resources feature makes these from its records.
struct StoredSize {
  QString infoHash;
  qint64 bytes = 0;
  bool removed = false;
};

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

// The figures the capacity screens show.
struct CapacitySummary {
  CapacityUsage usage;    // over the user's resources, vault included
  qint64 totalBytes = 0;  // baseBytes + packBytes
  qint64 baseBytes = 0;
  qint64 packBytes = 0;
  bool synced = false;
  qint64 localDownloadedBytes = 0;  // the user's files present on this device

  bool operator==(const CapacitySummary &) const = default;
  // CapacitySummary(<used>/<total>, local: <bytes>)
  QString toString() const;
};

// Used over total, clamped to 0..1; 0 when there is no capacity at all.
double capacityUsageRatio(const CapacitySummary &summary);

class CapacityService {
 public:
  // Sum of the sizes of the resources that are not removed, each info-hash counted once (the first
  // one met in the given order).
  CapacityUsage computeUsage(const std::vector<StoredSize> &resources) const;
  // Allowed when capacity >= used + incoming; a rejection is logged with the three figures.
  CapacityCheckResult check(qint64 capacityBytes, qint64 incomingBytes, const CapacityUsage &usage) const;

 private:
  AppLogger log_{QStringLiteral("capacity.service")};
};

}  // namespace ovra
