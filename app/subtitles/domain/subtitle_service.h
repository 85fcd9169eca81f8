#pragma once

#include "app/core/app_logger.h"
#include "app/core/config/remote_config.h"
#include "app/core/result.h"
#include "app/subtitles/domain/subtitle_providers.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovra {

// A file of a cloud resource, as detection reads it.
struct SubtitleResourceFile {
  QString id;
  QString path;  // inside the torrent
  QString name;
};

// Where a resource file lies on this device.
struct SubtitleLocalFile {
  QString localUri;
  bool exists = false;
};

// What detection needs of the resource and download stores: a resource's files, and the downloaded
// copies of some of them. The container adapts the resource repository and the local-file repository.
class SubtitleResourceFiles {
 public:
  virtual ~SubtitleResourceFiles() = default;
  virtual QCoro::Task<Result<QList<SubtitleResourceFile>>> resourceFiles(QString resourceId) = 0;
  virtual QCoro::Task<Result<QHash<QString, SubtitleLocalFile>>> localFiles(QStringList resourceFileIds) = 0;
};

// Finds the subtitle tracks of a media file and the one to select at play start. Keeps no state between
// calls; every call reads the remote configuration afresh.
class SubtitleService {
 public:
  using ConfigReader = std::function<RemoteConfig()>;

  SubtitleService(std::vector<std::shared_ptr<SubtitleProvider>> providers, ConfigReader config,
                  std::shared_ptr<SubtitleResourceFiles> resources);

  QCoro::Task<Result<SubtitleCatalog>> detect(QString path, QString title, QString resourceId, QString resourceFileId,
                                              bool vaulted);
  QStringList preferredLanguages() const;
  std::optional<SubtitleTrack> autoSelect(const QList<SubtitleTrack> &tracks, const QStringList &preferred) const;

  const std::vector<std::shared_ptr<SubtitleProvider>> &providers() const { return providers_; }

 private:
  QCoro::Task<SubtitleCatalog> detectUnguarded(QString path, QString title, QString resourceId, QString resourceFileId,
                                               bool vaulted);
  QCoro::Task<QList<SubtitleCandidate>> resourceCandidates(QString resourceId);
  QCoro::Task<QList<SubtitleTrack>> runProviders(SubtitleRequest request);

  std::vector<std::shared_ptr<SubtitleProvider>> providers_;
  ConfigReader config_;
  std::shared_ptr<SubtitleResourceFiles> resources_;
  AppLogger logger_{QStringLiteral("subtitle.service")};
};

}  // namespace ovra
