// ResourceService's metadata: the service's cache first, else the torrent engine in attempts of at most
// 20 s within the caller's budget, with a diagnosis of a final time-out.
#include "app/resources/domain/import/resource_service.h"

#include "app/core/config/config_service.h"
#include "app/core/json.h"
#include "app/downloads/domain/engine/torrent_engine.h"
#include "app/resources/domain/import/resource_metadata_cache_api.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>

namespace ovra {

namespace {

// A path from outside that must stay inside the torrent's folder: relative, and no segment that is
// empty, "." or "..", or names a drive.
bool isContainedPath(const QString &path) {
  // Both separators split, whatever the platform: "a\..\b" gives the segments "a", ".." and "b"
  // and is refused. A leading, trailing or doubled separator leaves an empty segment, so "/etc/x"
  // and "a//b" fail too.
  const QStringList segments = path.split(QRegularExpression(QStringLiteral("[/\\\\]")));
  for (const QString &segment : segments) {
    if (segment.isEmpty() || segment == u"." || segment == u"..") return false;
    // Tested on every segment, not just the first: "C:" and "C:x" are refused, and so is an
    // ordinary name such as "A: intro.mkv". "ab:c" passes, its colon being third.
    if (segment.size() >= 2 && segment[1] == u':' && segment[0].isLetter()) return false;
  }
  return true;
}

}  // namespace

// Gives nullopt for every kind of failure, so the caller needs no error handling before it turns
// to the engine. The inner try drops a failed request without logging it; the outer one logs
// whatever else throws, such as reading the config or the reply.
QCoro::Task<std::optional<TorrentMetadata>> ResourceService::lookupMetadataCache(MagnetUri magnet) {
  if (!metadataCache_) co_return std::nullopt;
  try {
    const RemoteConfig &config = config_.current();
    if (!config.getBool(QStringLiteral("resource.metadataCache.enabled"), true)) co_return std::nullopt;
    // The configured value is held between half a second and 30 s: 0 becomes 500 and 60000 becomes
    // 30000, so a bad setting can neither rule out the lookup nor hold up the engine for long.
    const qint64 timeoutMs =
        std::clamp<qint64>(config.getInt(QStringLiteral("resource.metadataCache.timeoutMs"), 4000), 500, 30000);
    nlohmann::json reply;
    try {
      reply = co_await metadataCache_->lookup(magnet.infoHash, std::chrono::milliseconds(timeoutMs));
    } catch (...) {
      co_return std::nullopt;  // a miss, a time-out or a failing service: the engine is asked instead
    }
    std::optional<TorrentMetadata> metadata = parseCachedMetadata(reply, magnet.infoHash);
    if (!metadata) co_return std::nullopt;
    log_.info(QStringLiteral("resource metadata served from cache"), {{"infoHash", magnet.infoHash}});
    co_return metadata;
  } catch (...) {
    log_.info(QStringLiteral("resource metadata cache unavailable, fallback to peers"), {{"infoHash", magnet.infoHash}},
              std::current_exception());
  }
  co_return std::nullopt;
}

// All or nothing except for entries without a path, which are skipped. The total size is taken
// from the reply as it stands, not summed from the files.
std::optional<TorrentMetadata> ResourceService::parseCachedMetadata(const nlohmann::json &reply,
                                                                    const QString &requestedInfoHash) {
  const QString infoHash = Json::asString(Json::field(reply, "infoHash"));
  const nlohmann::json &files = Json::field(reply, "files");
  if (infoHash.isEmpty() || !files.is_array()) return std::nullopt;
  // Another torrent's metadata would give this resource the wrong files.
  if (infoHash.compare(requestedInfoHash, Qt::CaseInsensitive) != 0) return std::nullopt;
  TorrentMetadata metadata;
  metadata.infoHash = infoHash;
  metadata.name = Json::asString(Json::field(reply, "name"));
  metadata.totalSize = Json::asInt(Json::field(reply, "totalSize"));
  for (const nlohmann::json &item : Json::mapList(files)) {
    const QString path = Json::asString(Json::field(item, "path"));
    if (path.isEmpty()) continue;
    // Paths later become files on disk: one that escapes the torrent's folder spoils the whole reply.
    if (!isContainedPath(path)) return std::nullopt;
    metadata.files.push_back(TorrentFileInfo{Json::asInt(Json::field(item, "index")), path,
                                             Json::asInt(Json::field(item, "size")), std::nullopt});
  }
  // An empty list, or one whose entries were all skipped, counts as a miss.
  if (metadata.files.empty()) return std::nullopt;
  return metadata;
}

// Adds the magnet to the engine, then waits for its metadata between two diagnostics readings.
// Only an AppError gets the second reading and a diagnosis; other exceptions pass straight
// through.
QCoro::Task<TorrentMetadata> ResourceService::fetchMetadataFromEngine(MagnetUri magnet,
                                                                      std::chrono::milliseconds budget,
                                                                      ParseProgressCallback progress, bool signedIn) {
  const TorrentTaskHandle handle = co_await engine_.addMagnet(magnet.raw, budget.count());
  const QString taskId = handle.taskId;
  // Must be read before the attempts start: diagnoseMetadataTimeout compares its DHT node count
  // with the one at the end.
  const std::optional<ParseDiagnostics> start = co_await readParseDiagnostics(taskId);
  std::optional<TorrentMetadata> metadata;
  AppErrorPtr failure;
  try {
    metadata = co_await fetchMetadataWithRetry(taskId, budget, progress);
  } catch (const AppError &error) {
    // Kept for after the handler, because C++ allows no co_await inside a catch block and the
    // closing diagnostics have to be awaited.
    failure = error.clone();
  }
  if (failure) {
    const std::optional<ParseDiagnostics> end = co_await readParseDiagnostics(taskId);
    diagnoseMetadataTimeout(failure, end, start)->raise();
  }
  // The dereference relies on raise() above not returning. The report gets its own copy, since the
  // metadata is moved out to the caller on the next line while the report may still be running.
  if (signedIn) reportMetadataDetached(*metadata);
  co_return std::move(*metadata);
}

// Repeats the engine call until metadata arrives, the budget is spent or the attempts run out.
// Only a metadata time-out leads to another attempt; any other error leaves at once.
QCoro::Task<TorrentMetadata> ResourceService::fetchMetadataWithRetry(QString taskId, std::chrono::milliseconds budget,
                                                                     ParseProgressCallback progress) {
  // A copy of the shared flag, readable even after the service is gone; reading alive_ through
  // this would not be.
  const std::shared_ptr<bool> alive = alive_;
  const qint64 deadline = clock_.nowMSecsSinceEpoch() + budget.count();
  // Budget divided by the attempt limit, rounded up: 50 s gives 3 attempts of at most 20, 20 and
  // 10 s. The floor of 2 leaves a short budget a second try if the engine gives up early; the
  // ceiling is 60.
  const qint64 attempts =
      std::clamp<qint64>((budget.count() + kAttemptLimit.count() - 1) / kAttemptLimit.count(), 2, 60);
  std::unique_ptr<Timer> poll;
  if (progress) {
    // The timer may fire while an attempt is suspended, so the flag is tested before this is
    // touched.
    poll = timers_.periodic(kProgressInterval, [this, alive, taskId, progress] {
      if (*alive) pollDetached(taskId, progress);
    });
  }
  AppErrorPtr lastTimeout;
  for (qint64 attempt = 1; attempt <= attempts; ++attempt) {
    const qint64 remaining = deadline - clock_.nowMSecsSinceEpoch();
    // With a budget of zero or less this ends the first pass, before the engine is asked and with
    // lastTimeout still empty.
    if (remaining <= 0) break;
    const qint64 timeout = std::min<qint64>(remaining, kAttemptLimit.count());
    try {
      TorrentMetadata metadata = co_await engine_.fetchMetadata(taskId, timeout);
      co_return metadata;  // leaving the frame cancels the poll timer
    } catch (const AppError &error) {
      if (error.code() != AppErrorCode::torrentMetadataTimeout) throw;
      lastTimeout = error.clone();
    }
    // Must come before the log line and the next pass, which both use members of the service.
    if (!*alive) break;
    log_.info(QStringLiteral("metadata attempt timed out, retry on the self-healed peers"), {{"attempt", attempt}});
  }
  // Stops the progress polls before the failure is raised.
  poll.reset();
  // No attempt ran, so a time-out is made here; it carries the same code as the engine's and is
  // diagnosed the same way.
  if (!lastTimeout) {
    lastTimeout = AppError::create(AppErrorCode::torrentMetadataTimeout, QStringLiteral("等待 Metadata 超时"));
  }
  lastTimeout->raise();
}

// Adds the likely cause and the raw figures to a time-out. Any other error, or a time-out without
// a closing reading, comes back unchanged.
AppErrorPtr ResourceService::diagnoseMetadataTimeout(const AppErrorPtr &error,
                                                     const std::optional<ParseDiagnostics> &end,
                                                     const std::optional<ParseDiagnostics> &start) {
  if (!error || error->code() != AppErrorCode::torrentMetadataTimeout || !end) return error;
  // Without a first reading the closing count stands for both, and growth counts as false.
  const qint64 nodesStart = start ? start->dhtNodes : end->dhtNodes;
  const bool grew = start && end->dhtNodes > start->dhtNodes;
  QString diagnosis = QStringLiteral("network_limited");
  // Peers decide first, whatever the DHT did. With no peers, nodes going from 5 to 40 give
  // "no_peers", while 40 to 40, or 4 to 10, stays "network_limited": the count must have grown and
  // be above 10.
  if (end->peers >= 1) {
    diagnosis = QStringLiteral("metadata_pending");
  } else if (end->dhtNodes > 10 && grew) {
    diagnosis = QStringLiteral("no_peers");
  }
  // Details already on the error are kept, apart from the keys set below.
  JsonMap details = error->hasDetails() ? error->details() : JsonMap::object();
  details["parseDiagnosis"] = diagnosis;
  details["dhtRunning"] = end->dhtRunning;
  details["dhtNodesStart"] = nodesStart;
  details["dhtNodesEnd"] = end->dhtNodes;
  details["peers"] = end->peers;
  details["seeds"] = end->seeds;
  return error->copyWithDetails(std::move(details));
}

// Diagnostics are an extra, so a failed reading becomes nullopt and does not fail the import that
// asked for it.
QCoro::Task<std::optional<ParseDiagnostics>> ResourceService::readParseDiagnostics(QString taskId) {
  try {
    ParseDiagnostics diagnostics = co_await engine_.parseDiagnostics(taskId);
    co_return diagnostics;
  } catch (...) {
    log_.info(QStringLiteral("parse diagnostics unavailable"), {}, std::current_exception());
  }
  co_return std::nullopt;
}

QCoro::Task<void> ResourceService::pollParseProgress(QString taskId, ParseProgressCallback callback) {
  const std::shared_ptr<bool> alive = alive_;
  const std::optional<ParseDiagnostics> diagnostics = co_await readParseDiagnostics(taskId);
  // The service may have been destroyed during the await; the callback is then left alone.
  if (*alive && diagnostics && callback) callback(*diagnostics);
}

QCoro::Task<void> ResourceService::pollDetached(QString taskId, ParseProgressCallback callback) {
  try {
    co_await pollParseProgress(taskId, callback);
  } catch (...) {
    // A page's progress callback must not take the import down with it.
  }
}

// True only once the post has completed. Every exception ends as false, which lets
// reportMetadataDetached run with nobody waiting for it.
QCoro::Task<bool> ResourceService::reportMetadataToCache(TorrentMetadata metadata) {
  if (!metadataCache_) co_return false;
  try {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["infoHash"] = metadata.infoHash.toLower();
    body["name"] = metadata.name;
    body["totalSize"] = metadata.totalSize;
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const TorrentFileInfo &file : metadata.files) {
      // Each inner list is a pair that starts with a string, which nlohmann::json turns into an
      // object, here {index, path, size}, not an array of arrays.
      files.push_back({{"index", file.fileIndex}, {"path", file.path}, {"size", file.size}});
    }
    body["files"] = std::move(files);
    co_await metadataCache_->report(std::move(body));
    log_.info(QStringLiteral("resource metadata reported to cache"),
              {{"infoHash", metadata.infoHash.toLower()}, {"files", qint64(metadata.files.size())}});
    co_return true;
  } catch (...) {
  }
  co_return false;
}

QCoro::Task<void> ResourceService::reportMetadataDetached(TorrentMetadata metadata) {
  // Started without waiting; reportMetadataToCache never throws.
  co_await reportMetadataToCache(std::move(metadata));
}

}  // namespace ovra
