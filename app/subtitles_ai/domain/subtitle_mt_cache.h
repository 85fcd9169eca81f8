#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles/domain/subtitle_cue.h"

#include <QDir>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ovra {

struct CachedAsrTrack {
  QString language;
  QList<SubtitleCue> cues;
};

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

  // cache/<key>.json: the raw translations of one source track, one text per source cue.
  QString translationFile(const QString &key) const;
  // The texts when the file holds exactly one entry per cue with the same start and end; else none.
  QCoro::Task<std::optional<QStringList>> readTranslations(QString key, QList<SubtitleCue> cues) const;
  QCoro::Task<> writeTranslations(QString key, QList<SubtitleCue> cues, QString language) const;
  // cache/lang_<fileHash>.txt: the source language the user chose for this file content.
  QString sourceLanguageFile(const QString &fileHash) const;
  QCoro::Task<std::optional<QString>> readSourceLanguage(QString fileHash) const;
  QCoro::Task<> writeSourceLanguage(QString fileHash, QString language) const;
  // cache/asr_<fingerprint>_<model key>.json: the recognition track of a file.
  QString asrTrackFile(const QString &fingerprint, const QString &modelKey) const;
  // The recognised (source-language) cues of a finished run; none when absent or any cue is invalid.
  std::optional<CachedAsrTrack> readAsrTrack(const QString &fileHash, const QString &modelKey) const;
  void writeAsrTrack(const QList<SubtitleCue> &cues, const QString &fileHash, const QString &language,
                     const QString &modelKey) const;
  // Deletes the file's tracks of every recognition model.
  void clearAsrTracks(const QString &fileHash) const;

  // The Chinese SRT files this app wrote, by path, with the SHA-256 of what it wrote: a file of that
  // name that the app did not write (or that changed since) is the user's and is never replaced.
  void recordExport(const QString &path, const QByteArray &content) const;
  bool isOwnExport(const QString &path) const;

 private:
  QDir root_;
  // False without a storage root: nothing is written, so no cache file lands in the working folder.
  bool rooted_ = false;
  AppLogger logger_{QStringLiteral("subtitle.mt.cache")};
};

}  // namespace ovra
