/*
 * Moves a resource between its in-memory form, the service's JSON and the database row. Data from
 * the service enters through fromJson and is stored through toCompanion; fromRow rebuilds it for
 * readers. The three forms list the same twelve fields by hand, so a new field has to be added to
 * each conversion or it is lost on that path.
 */
#include "app/resources/domain/store/resource.h"

#include "app/core/json.h"

namespace ovra {

QString Resource::toString() const {
  return QStringLiteral("Resource(%1, %2, files: %3, size: %4)").arg(id, name).arg(fileCount).arg(totalSize);
}

Resource Resource::fromJson(const nlohmann::json &json) {
  Resource r;
  r.id = Json::asString(Json::field(json, "id"));
  r.userId = Json::asString(Json::field(json, "userId", "user_id"));
  r.infoHash = Json::asString(Json::field(json, "infoHash", "info_hash"));
  r.magnet = Json::stringOrNull(Json::field(json, "magnet"));
  r.name = Json::asString(Json::field(json, "name"));
  r.totalSize = Json::asInt(Json::field(json, "totalSize", "total_size"));
  r.fileCount = Json::asInt(Json::field(json, "fileCount", "file_count"));
  r.status = resourceStatusFromName(Json::stringOrNull(Json::field(json, "status")));
  r.vaultFlag = Json::asBool(Json::field(json, "vaultFlag", "vault_flag"));
  r.createdAt = Json::asDateOrNow(Json::field(json, "createdAt", "created_at"));
  r.updatedAt = Json::asDateOrNow(Json::field(json, "updatedAt", "updated_at"));
  r.deletedAt = Json::dateOrNull(Json::field(json, "deletedAt", "deleted_at"));
  return r;
}

nlohmann::ordered_json Resource::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = id;
  out["userId"] = userId;
  out["infoHash"] = infoHash;
  // A missing magnet is written as an explicit null, so the key is present either way.
  out["magnet"] = magnet ? nlohmann::ordered_json(*magnet) : nlohmann::ordered_json(nullptr);
  out["name"] = name;
  out["totalSize"] = totalSize;
  out["fileCount"] = fileCount;
  out["status"] = nameOf(status);
  out["vaultFlag"] = vaultFlag;
  out["createdAt"] = *Json::isoUtcOrNull(createdAt);
  out["updatedAt"] = *Json::isoUtcOrNull(updatedAt);
  // Deletion is the one time a resource may lack, so it is tested before use and becomes null; the
  // two times above are dereferenced directly and must be set.
  const auto deleted = Json::isoUtcOrNull(deletedAt);
  out["deletedAt"] = deleted ? nlohmann::ordered_json(*deleted) : nlohmann::ordered_json(nullptr);
  return out;
}

db::ResourcesCompanion Resource::toCompanion() const {
  db::ResourcesCompanion c;
  c.id = id;
  c.userId = userId;
  c.infoHash = infoHash;
  c.magnet = magnet;
  c.name = name;
  c.totalSize = totalSize;
  c.fileCount = fileCount;
  // The status is stored as its name and fromRow turns it back with resourceStatusFromName, so the
  // two mappings have to stay in step or stored rows change meaning.
  c.status = nameOf(status);
  c.vaultFlag = vaultFlag;
  c.createdAt = createdAt.toUTC();
  c.updatedAt = updatedAt.toUTC();
  c.deletedAt = deletedAt ? std::optional<QDateTime>(deletedAt->toUTC()) : std::nullopt;
  return c;
}

Resource Resource::fromRow(const db::ResourceRow &row) {
  Resource r;
  r.id = row.id;
  r.userId = row.userId;
  r.infoHash = row.infoHash;
  r.magnet = row.magnet;
  r.name = row.name;
  r.totalSize = row.totalSize;
  r.fileCount = row.fileCount;
  r.status = resourceStatusFromName(row.status);
  r.vaultFlag = row.vaultFlag;
  r.createdAt = row.createdAt.toUTC();
  r.updatedAt = row.updatedAt.toUTC();
  r.deletedAt = row.deletedAt ? std::optional<QDateTime>(row.deletedAt->toUTC()) : std::nullopt;
  return r;
}

// Removed resources are not skipped but flagged, which leaves it to the capacity calculation to
// weigh them. Three resources, one of them removed, still give three entries.
std::vector<StoredSize> storedSizesOf(const std::vector<Resource> &resources) {
  std::vector<StoredSize> sizes;
  sizes.reserve(resources.size());
  for (const Resource &resource : resources)
    sizes.push_back({resource.infoHash, resource.totalSize, resource.isRemoved()});
  return sizes;
}

}  // namespace ovra
