/*
 * Sends local resource rows to the service, one awaited request after another. pushLocalChanges
 * matches each local row to a remote entry by info hash and picks what to send: a report with
 * files, a name, a vault flag or a removal. A report may bring back the service's own id, to which
 * the local row is then rekeyed. Request errors end in a log line, so one refused push does not
 * stop the loop. Coroutines check a copy of alive_ after a wait before they touch members again.
 */
#include "app/resources/domain/store/resource_uplink.h"

#include "app/core/json.h"
#include "app/resources/domain/links/magnet_uri.h"

namespace ovra {

ResourceUplink::ResourceUplink(db::ResourcesDao &resources, ResourcesApi &api) : resources_(resources), api_(api) {}

// Clears the flag that waiting coroutines share; their copy of the pointer keeps it readable once
// this object is gone.
ResourceUplink::~ResourceUplink() { *alive_ = false; }

QCoro::Task<void> ResourceUplink::pushLocalChanges(std::vector<db::ResourceRow> local, RemoteResourceMap remote) {
  // Each push waits on the database or the service; the repository may be gone when it returns.
  const std::shared_ptr<bool> alive = alive_;
  int reports = 0;
  int removals = 0;
  for (const db::ResourceRow &row : local) {
    if (!*alive) co_return;
    const RemoteResourceEntry *entry = remote.find(row.infoHash);
    const Resource *theirs = entry ? &entry->resource : nullptr;
    if (!row.deletedAt) {
      // A tie counts as already seen: with equal times on both sides nothing is sent. Rows the
      // service lacks go on to the report.
      if (theirs && !(row.updatedAt > theirs->updatedAt)) continue;
      // Past the cap the row's name and flag are skipped too, but the loop goes on, since removals
      // have their own count.
      if (reports >= kMaxPushesPerSync) continue;
      const std::vector<db::ResourceFileRow> fileRows = co_await resources_.filesOfResource(row.id);
      if (!*alive) co_return;
      // A row without files gets no report and uses up none of the 20, yet its name and flag are
      // still pushed if the service knows the resource.
      if (!fileRows.empty()) {
        std::vector<ResourceFile> files;
        for (const db::ResourceFileRow &fileRow : fileRows) files.push_back(ResourceFile::fromRow(fileRow));
        co_await report(files, row.id, row.infoHash, row.magnet, row.name, row.totalSize, row.vaultFlag);
        if (!*alive) co_return;
        ++reports;
      }
      if (!theirs) continue;
      if (row.name != theirs->name) {
        co_await pushOrLogLocalOnly(QStringLiteral("rename"), api_.rename(theirs->id, row.name));
        if (!*alive) co_return;
      }
      if (row.vaultFlag != theirs->vaultFlag) {
        co_await pushOrLogLocalOnly(QStringLiteral("vault flag"), api_.setVaultFlag(theirs->id, row.vaultFlag));
      }
    } else if (theirs && *row.deletedAt > theirs->updatedAt && removals < kMaxPushesPerSync) {
      co_await pushOrLogLocalOnly(QStringLiteral("delete"), api_.deleteResource(theirs->id));
      ++removals;
    }
  }
}

QCoro::Task<void> ResourceUplink::report(std::vector<ResourceFile> files, QString id, QString infoHash,
                                         std::optional<QString> magnet, QString name, qint64 totalSize,
                                         bool vaultFlag) {
  if (files.empty()) co_return;
  const std::shared_ptr<bool> alive = alive_;
  try {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["id"] = id;
    body["infoHash"] = infoHash;
    body["name"] = name;
    body["totalSize"] = totalSize;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ResourceFile &file : files) {
      list.push_back({{"index", file.fileIndex}, {"path", file.path}, {"size", file.size}});
    }
    body["files"] = std::move(list);
    const QStringList trackers = MagnetUri::trackersOf(magnet);
    if (!trackers.isEmpty()) body["trackers"] = trackers;
    body["vaultFlag"] = vaultFlag;
    const nlohmann::json reply = co_await api_.reportParsed(std::move(body));
    if (*alive) co_await adoptServerId(id, reply);
  } catch (...) {
    if (*alive) log_.info(QStringLiteral("resource report skipped"), {{"resourceId", id}}, std::current_exception());
  }
}

QCoro::Task<void> ResourceUplink::adoptServerId(QString localId, nlohmann::json reply) {
  const nlohmann::json &resource = Json::field(reply, "resource");
  if (!resource.is_object()) co_return;
  const QString serverId = Json::asString(Json::field(resource, "id")).trimmed();
  if (serverId.isEmpty() || serverId == localId) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const std::optional<db::ResourceRow> taken = co_await resources_.findById(serverId);
  // An id that another local row already holds is left alone; rekeying onto it would give two rows
  // one id.
  if (taken || !*alive) co_return;
  co_await resources_.rekeyResource(localId, serverId);
  if (*alive)
    log_.info(QStringLiteral("resource id adopted from server"), {{"localId", localId}, {"remoteId", serverId}});
}

// The task arrives already started, as QCoro tasks run eagerly; awaiting it inside the try is what
// brings its error here.
QCoro::Task<void> ResourceUplink::pushOrLogLocalOnly(QString label, QCoro::Task<void> push) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    co_await std::move(push);
  } catch (...) {
    if (*alive)
      log_.info(QStringLiteral("resource ") + label + QStringLiteral(" synced locally only"), {},
                std::current_exception());
  }
}

}  // namespace ovra
