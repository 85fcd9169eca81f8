#pragma once
// One torrent in a user's cloud list, as pages, the sync and the import see it.

#include "app/account/domain/rights/capacity_service.h"
#include "app/core/json_qt.h"
#include "app/data/tables/resources_table.h"
#include "app/resources/domain/store/resource_values.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace ovra {

struct Resource {
  QString id;      // made on the device, replaced by the service's id once the sync adopts it
  QString userId;  // "guest" for a guest preview
  QString infoHash;
  std::optional<QString> magnet;
  QString name;
  qint64 totalSize = 0;
  qint64 fileCount = 0;
  ResourceStatus status = ResourceStatus::ready;
  bool vaultFlag = false;
  QDateTime createdAt;
  QDateTime updatedAt;
  std::optional<QDateTime> deletedAt;  // removed from the cloud list; kept but never listed

  bool operator==(const Resource &) const = default;
  bool isRemoved() const { return deletedAt.has_value() || status == ResourceStatus::deleted; }

  // Resource(<id>, <name>, files: <n>, size: <bytes>)
  QString toString() const;
  // The service's object: camelCase keys, else snake_case, read leniently.
  static Resource fromJson(const nlohmann::json &json);
  nlohmann::ordered_json toJson() const;
  // Every column, times in UTC.
  db::ResourcesCompanion toCompanion() const;
  static Resource fromRow(const db::ResourceRow &row);
};

// What the capacity usage needs of each resource, in the same order.
std::vector<StoredSize> storedSizesOf(const std::vector<Resource> &resources);

}  // namespace ovra
