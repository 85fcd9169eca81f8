/*
 * Exporting and finding walk the same ordered list of candidate paths, so a file the export put in
 * a fallback place is found there again later. The cache decides ownership: a write records the
 * path with its bytes, and an existing file the cache does not recognise is skipped, not
 * overwritten. Both walks stop at the first place that works.
 */
#include "app/subtitles_ai/domain/chinese_srt_export.h"

#include "app/subtitles/domain/subtitle_cue_builder.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"

#include <QFile>
#include <QFileInfo>

namespace ovra {

namespace {

constexpr int kFallbackNames = 50;

// A QDir built without a path reports ".", which would send exports to the working directory, so
// it counts as no folder.
bool usableFolder(const QDir &dir) { return !dir.path().isEmpty() && dir.path() != QLatin1String("."); }

// The places an export of the video may take, in order of preference.
QStringList exportPlaces(const QString &videoPath, const QDir &subtitlesDir) {
  QStringList places{zhSrtPathBesideVideo(videoPath)};
  if (usableFolder(subtitlesDir)) {
    const QString name = zhSrtFileName(videoPath);
    const QString stem = name.chopped(QStringLiteral(".zh.srt").size());
    // The plain name is number 1, so numbering begins at (2) and ends at "film (50).zh.srt"; with
    // the place beside the video that makes up to 51 places.
    for (int n = 1; n <= kFallbackNames; ++n) {
      places.append(subtitlesDir.filePath(n == 1 ? name : stem + QStringLiteral(" (%1).zh.srt").arg(n)));
    }
  }
  return places;
}

}  // namespace

std::optional<QString> writeOwnChineseSrt(const SubtitleMtCache &cache, const QString &path,
                                          const QList<SubtitleCue> &cues, bool bilingual, const AppLogger &logger) {
  if (QFileInfo::exists(path) && !cache.isOwnExport(path)) {
    return std::nullopt;
  }
  const QByteArray bytes = buildSrt(cues, bilingual).toUtf8();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // The flush pushes buffered bytes out, so a full disk fails here and not after the export was
  // recorded.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    logger.warning(QStringLiteral("subtitle export failed"), {}, file.errorString());
    return std::nullopt;
  }
  file.close();
  cache.recordExport(path, bytes);
  return path;
}

QString exportChineseSrt(const SubtitleMtCache &cache, const QString &videoPath, const QDir &subtitlesDir,
                         const QList<SubtitleCue> &cues, bool bilingual, const AppLogger &logger) {
  for (const QString &place : exportPlaces(videoPath, subtitlesDir)) {
    if (auto written = writeOwnChineseSrt(cache, place, cues, bilingual, logger)) {
      return *written;
    }
  }
  throw SubtitleJobError(QStringLiteral("中文字幕写入失败，请检查存储空间"), QStringLiteral("MT_EXPORT_FAILED"));
}

std::optional<QString> findOwnChineseSrt(const SubtitleMtCache &cache, const QString &videoPath,
                                         const QDir &subtitlesDir) {
  for (const QString &place : exportPlaces(videoPath, subtitlesDir)) {
    if (QFileInfo::exists(place) && cache.isOwnExport(place)) {
      return place;
    }
  }
  return std::nullopt;
}

}  // namespace ovra
