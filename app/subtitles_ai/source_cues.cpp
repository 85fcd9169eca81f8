/*
 * Loads the cues of a subtitle track from one of two places. A non-blank path wins and is read and
 * parsed as a text file; otherwise a non-negative embedded index is looked up in the cache and
 * extracted only on a miss. A track with neither, an unknown format or a failed extraction raises
 * a SubtitleJobError with a user message and a code.
 */
#include "app/subtitles_ai/source_cues.h"

#include "app/player/subtitles/subtitle_files.h"
#include "app/player/subtitles/subtitle_parsers.h"
#include "app/subtitles_ai/subtitle_job_error.h"

namespace ovra {

QCoro::Task<QList<SubtitleCue>> loadSourceCues(QString key, SubtitleTrack track, QString mediaPath,
                                               const SubtitleMtCache &cache, EmbeddedSubtitleExtractor &extractor,
                                               const AppLogger &logger) {
  const QString path = track.path.value_or(QString());
  if (!path.trimmed().isEmpty()) {
    const QString text = co_await readSubtitleText(path);
    const qsizetype dot = path.lastIndexOf(u'.');
    // "film.srt" asks for "srt"; a path without a dot is passed whole. The content is examined
    // only when the extension settles nothing.
    std::optional<SubtitleTextFormat> format = subtitleFormatFromExtension(dot >= 0 ? path.mid(dot + 1) : path);
    if (!format) {
      format = detectSubtitleFormat(text);
    }
    if (!format) {
      throw SubtitleJobError(QStringLiteral("暂不支持这种字幕格式"), QStringLiteral("MT_FORMAT_UNSUPPORTED"));
    }
    co_return parseSubtitleText(text, *format);
  }
  const int index = track.embeddedIndex.value_or(-1);
  if (index >= 0) {
    std::optional<QList<SubtitleCue>> cached = co_await cache.readSourceCues(key, index);
    if (cached) {
      co_return *cached;
    }
    const Result<QList<SubtitleCue>> extracted = co_await extractor.extract(index, mediaPath);
    if (extracted.isFailure()) {
      logger.warning(QStringLiteral("embedded subtitle extract failed"), {}, extracted.error());
      throw SubtitleJobError(QStringLiteral("字幕读取失败，请稍后重试"), QStringLiteral("MT_SOURCE_READ_FAILED"));
    }
    const QList<SubtitleCue> cues = extracted.value();
    // An empty result is returned but not stored, so the next run extracts again.
    if (!cues.isEmpty()) {
      // Not awaited: the cache only spares the next run an extraction.
      cache.writeSourceCuesNow(key, index, cues);
    }
    co_return cues;
  }
  throw SubtitleJobError(QStringLiteral("这条字幕无法读取内容"), QStringLiteral("MT_SOURCE_UNREADABLE"));
}

}  // namespace ovra
