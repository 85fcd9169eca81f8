#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles/domain/subtitle_cue.h"

#include <QDir>
#include <QList>
#include <QString>

#include <optional>

namespace ovra {

class SubtitleMtCache;

// The generation controller's own files: the generation marker (asr-gen), the live preview track
// (asr-live) and the exported Chinese SRT. Failures are logged on the controller's logger; only the
// export fails outright.
class SubtitleAsrProducts {
 public:
  // The generation of products this build makes; older products are offered for regeneration.
  static constexpr const char *kGeneration = "gen2";

  SubtitleAsrProducts(QString subtitleMtDir, QDir subtitlesDir, const SubtitleMtCache &cache, AppLogger logger);

  QString generationMarkerFile(const QString &fileHash) const;
  bool isGenerationStale(const QString &fileHash) const;
  void writeGenerationMarker(const QString &fileHash) const;
  void clearGenerationMarker(const QString &fileHash) const;

  // asr-live/<media file name>-<first 12 of fileHash>.srt, bilingual; none on failure or without a hash.
  QString liveTrackFile(const std::optional<QString> &mediaFile, const QString &fileHash) const;
  std::optional<QString> writeLiveTrack(const std::optional<QString> &mediaFile, const QString &fileHash,
                                        const QList<SubtitleCue> &cues) const;

  // Throws the job error MT_EXPORT_FAILED when neither place can be written.
  QString exportTrack(const QString &file, const QList<SubtitleCue> &cues) const;
  std::optional<QString> findExportedTrack(const QString &file) const;

 private:
  QString root_;
  QDir subtitlesDir_;
  const SubtitleMtCache &cache_;
  AppLogger logger_;
};

}  // namespace ovra
