#pragma once
// Turns one pasted magnet link into a resource with its file list: a saved resource of the signed-in
// user's cloud list, or for a guest a preview held in memory that is promoted after sign-in. The
// metadata comes from the service's cache, else from the torrent engine.

#include "app/account/domain/rights/capacity_service.h"
#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/net/shared_task.h"
#include "app/core/result.h"
#include "app/downloads/domain/engine/torrent_engine_types.h"
#include "app/resources/domain/import/resource_folder.h"
#include "app/resources/domain/links/magnet_uri.h"
#include "app/resources/domain/store/resource_repository.h"

#include <QCoroTask>
#include <QHash>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ovra {

class ConfigService;
class GuestParseLimiter;
class MembershipService;
class ResourceMetadataCacheApi;
class TorrentEngine;

using ParseProgressCallback = std::function<void(const ParseDiagnostics &)>;

class ResourceService {
 public:
  static constexpr std::chrono::milliseconds kAttemptLimit{20000};
  static constexpr std::chrono::milliseconds kProgressInterval{2000};
  static constexpr const char *kGuestUserId = "guest";

  struct Dependencies {
    ResourceRepository &repository;
    TorrentEngine &engine;
    CapacityService &capacity;
    MembershipService &membership;
    const ConfigService &config;
    CurrentUserIdReader currentUserId;
    GuestParseLimiter &limiter;
    ResourceMetadataCacheApi *metadataCache = nullptr;  // none: no cache lookup and no cache report
    // The task service's check of a resource's local files before its folder opens; may be empty.
    std::function<QCoro::Task<void>(QString resourceId)> reconcileLocalFiles;
    const Clock &clock = Clock::system();
    TimerSource &timers = TimerSource::system();
  };

  explicit ResourceService(Dependencies dependencies);
  ~ResourceService();
  ResourceService(const ResourceService &) = delete;
  ResourceService &operator=(const ResourceService &) = delete;

  // Called with the info-hash of every resource a signed-in user imported; may stay unset.
  std::function<void(QString infoHash)> onImported;

  // ---- import and promotion ----
  QCoro::Task<Result<ResourceFolder>> importMagnetGuarded(QString link, std::chrono::milliseconds budget,
                                                          ParseProgressCallback progress = {});
  QCoro::Task<ResourceFolder> importMagnet(QString link, std::chrono::milliseconds budget,
                                           ParseProgressCallback progress = {});
  QCoro::Task<Result<ResourceFolder>> promoteGuestPreviewGuarded(QString previewId);
  QCoro::Task<ResourceFolder> promoteGuestPreview(QString previewId);
  QCoro::Task<Result<ResourceFolder>> openFolder(QString resourceId);
  QCoro::Task<ResourceFolder> loadFolder(QString resourceId);
  QCoro::Task<Result<CapacitySummary>> capacitySummary(bool synced);
  const QHash<QString, ResourceDetail> &guestPreviews() const { return guestPreviews_; }

  // ---- records of an import ----
  static QString displayName(const TorrentMetadata &metadata, const MagnetUri &magnet);
  static std::vector<ResourceFile> buildFiles(const QString &resourceId, const std::vector<TorrentFileInfo> &files);
  static Resource buildResource(const QString &id, const QString &userId, const MagnetUri &magnet,
                                const TorrentMetadata &metadata, qint64 fileCount, const QDateTime &now);

  // ---- metadata ----
  QCoro::Task<std::optional<TorrentMetadata>> lookupMetadataCache(MagnetUri magnet);
  // A cache reply for `requestedInfoHash`; none unless it names that torrent and every path stays
  // inside the torrent's folder.
  static std::optional<TorrentMetadata> parseCachedMetadata(const nlohmann::json &reply,
                                                            const QString &requestedInfoHash);
  QCoro::Task<TorrentMetadata> fetchMetadataFromEngine(MagnetUri magnet, std::chrono::milliseconds budget,
                                                       ParseProgressCallback progress, bool signedIn);
  QCoro::Task<TorrentMetadata> fetchMetadataWithRetry(QString taskId, std::chrono::milliseconds budget,
                                                      ParseProgressCallback progress);
  static AppErrorPtr diagnoseMetadataTimeout(const AppErrorPtr &error, const std::optional<ParseDiagnostics> &end,
                                             const std::optional<ParseDiagnostics> &start);
  QCoro::Task<std::optional<ParseDiagnostics>> readParseDiagnostics(QString taskId);
  QCoro::Task<void> pollParseProgress(QString taskId, ParseProgressCallback callback);
  QCoro::Task<bool> reportMetadataToCache(TorrentMetadata metadata);

 private:
  QCoro::Task<ResourceFolder> runImport(MagnetUri magnet, std::optional<QString> userId,
                                        std::chrono::milliseconds budget, ParseProgressCallback progress);
  QCoro::Task<ResourceFolder> importGuest(MagnetUri magnet, std::chrono::milliseconds budget,
                                          ParseProgressCallback progress);
  QCoro::Task<ResourceFolder> importSignedIn(MagnetUri magnet, QString userId, std::chrono::milliseconds budget,
                                             ParseProgressCallback progress);
  QCoro::Task<ResourceFolder> openFolderOrThrow(QString resourceId);
  QCoro::Task<void> requireCapacity(qint64 incomingBytes);
  // Saves a new resource; gives the folder under the id the service may have adopted meanwhile. A clash
  // with a resource of the same link saved meanwhile reads as that resource.
  QCoro::Task<ResourceFolder> saveNew(ResourceDetail detail);
  QCoro::Task<void> reportMetadataDetached(TorrentMetadata metadata);
  QCoro::Task<void> pollDetached(QString taskId, ParseProgressCallback callback);

  ResourceRepository &repository_;
  TorrentEngine &engine_;
  CapacityService &capacity_;
  MembershipService &membership_;
  const ConfigService &config_;
  CurrentUserIdReader currentUserId_;
  GuestParseLimiter &limiter_;
  ResourceMetadataCacheApi *metadataCache_;
  std::function<QCoro::Task<void>(QString)> reconcileLocalFiles_;
  const Clock &clock_;
  TimerSource &timers_;
  AppLogger log_{QStringLiteral("resource.service")};

  QHash<QString, ResourceDetail> guestPreviews_;
  // Imports running now, by user and info-hash: a second import of the same link joins the first.
  std::map<QString, std::unique_ptr<SharedTask<ResourceFolder>>> running_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovra
