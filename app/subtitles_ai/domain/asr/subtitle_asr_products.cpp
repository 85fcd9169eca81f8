/*
 * Keeps the files of subtitle generation that belong to a video: a marker telling which generation
 * produced its results, the live preview track and the exported subtitle file. Markers and
 * previews are kept below one root directory and named after the content hash, while exports go
 * through the shared cache to the subtitles directory. Failed marker and preview writes are logged
 * and do not stop the caller.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_products.h"

#include "app/subtitles/domain/subtitle_cue_builder.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/asr/asr_product_io.h"
#include "app/subtitles_ai/domain/chinese_srt_export.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"

#include <QFile>
#include <QFileInfo>

namespace ovra {

SubtitleAsrProducts::SubtitleAsrProducts(QString subtitleMtDir, QDir subtitlesDir, const SubtitleMtCache &cache,
                                         AppLogger logger)
    : root_(std::move(subtitleMtDir)),
      subtitlesDir_(std::move(subtitlesDir)),
      cache_(cache),
      logger_(std::move(logger)) {}

QString SubtitleAsrProducts::generationMarkerFile(const QString &fileHash) const {
  return QDir(root_).filePath(QStringLiteral("asr-gen/") + cacheKeySlugUntrimmed(fileHash) + QStringLiteral(".json"));
}

// A missing, unreadable or malformed marker counts as stale, just like one with a different
// generation, so doubt leads to stale and not to an exception.
bool SubtitleAsrProducts::isGenerationStale(const QString &fileHash) const {
  try {
    const QString path = generationMarkerFile(fileHash);
    if (!QFileInfo::exists(path)) {
      return true;
    }
    const nlohmann::json json = readProductJson(path);
    return !json.is_object() || productText(json, "generation") != QLatin1String(kGeneration);
  } catch (const std::exception &) {
    return true;
  }
}

void SubtitleAsrProducts::writeGenerationMarker(const QString &fileHash) const {
  try {
    nlohmann::ordered_json marker = nlohmann::ordered_json::object();
    marker["generation"] = kGeneration;
    writeProductInPlace(generationMarkerFile(fileHash), QByteArray::fromStdString(marker.dump()));
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("subtitle asr generation marker write failed"), {}, error);
  }
}

void SubtitleAsrProducts::clearGenerationMarker(const QString &fileHash) const {
  const QString path = generationMarkerFile(fileHash);
  // A marker that does not exist is already cleared and gives no warning.
  if (QFileInfo::exists(path) && !QFile::remove(path)) {
    logger_.warning(QStringLiteral("subtitle asr generation marker clear failed"), {},
                    QStringLiteral("file not removed"));
  }
}

// The name joins the media file name with the first 12 characters of the hash, so two different
// videos both called a.mp4 get separate previews. Without a media file the name part is "video".
QString SubtitleAsrProducts::liveTrackFile(const std::optional<QString> &mediaFile, const QString &fileHash) const {
  const QString name = mediaFile && !mediaFile->isEmpty() ? QFileInfo(*mediaFile).fileName() : QStringLiteral("video");
  return QDir(root_).filePath(QStringLiteral("asr-live/") + cacheKeySlugUntrimmed(name) + QLatin1Char('-') +
                              fileHash.left(12) + QStringLiteral(".srt"));
}

std::optional<QString> SubtitleAsrProducts::writeLiveTrack(const std::optional<QString> &mediaFile,
                                                           const QString &fileHash,
                                                           const QList<SubtitleCue> &cues) const {
  // Without a hash, videos of the same name would share one preview file, so nothing is written.
  if (fileHash.isEmpty()) {
    return std::nullopt;
  }
  const QString path = liveTrackFile(mediaFile, fileHash);
  try {
    writeProductInPlace(path, buildSrt(cues, true).toUtf8());
    // The path is returned only after the write succeeded; a caller that gets nullopt has no new
    // preview to show.
    return path;
  } catch (const std::exception &error) {
    logger_.warning(QStringLiteral("asr live track write failed"), {}, error);
    return std::nullopt;
  }
}

QString SubtitleAsrProducts::exportTrack(const QString &file, const QList<SubtitleCue> &cues) const {
  return exportChineseSrt(cache_, file, subtitlesDir_, cues, true, logger_);
}

// Searches with the same cache and directory that exportTrack writes with, so the two have to stay
// in step.
std::optional<QString> SubtitleAsrProducts::findExportedTrack(const QString &file) const {
  return findOwnChineseSrt(cache_, file, subtitlesDir_);
}

}  // namespace ovra
