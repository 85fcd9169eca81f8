#pragma once

#include "app/core/app_logger.h"
#include "app/player/subtitles/subtitle_cue.h"

#include <QDir>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ovra {

// The cache store of the AI subtitle runs: the "cache" folder inside the storage root's "subtitle_mt"
// folder. This part holds the cues of embedded tracks, so a track is extracted once per file content.
// Reads validate strictly and treat any mismatch as a miss; failures are logged, never raised.
class SubtitleMtCache {
 public:
  explicit SubtitleMtCache(QDir subtitleMtDir);

  QString cacheDir() const;
  // cache/cues_<slug of key>_<index>.json
  QString sourceCuesFile(const QString &key, int index) const;

  QCoro::Task<std::optional<QList<SubtitleCue>>> readSourceCues(QString key, int index) const;
  QCoro::Task<> writeSourceCues(QString key, int index, QList<SubtitleCue> cues) const;

  std::optional<QList<SubtitleCue>> readSourceCuesNow(const QString &key, int index) const;
  void writeSourceCuesNow(const QString &key, int index, const QList<SubtitleCue> &cues) const;

 private:
  QDir root_;
  AppLogger logger_{QStringLiteral("subtitle.mt.cache")};
};

}  // namespace ovra
