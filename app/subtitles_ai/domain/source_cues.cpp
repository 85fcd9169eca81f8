#include "app/subtitles_ai/domain/source_cues.h"

#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_parsers.h"
#include "app/subtitles_ai/domain/subtitle_job_error.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace ovra {

namespace {

// A subtitle file's cues, or what stopped them: the error travels back as a value, since an exception
// must not leave a pool thread.
struct ParsedSubtitleFile {
  QList<SubtitleCue> cues;
  std::exception_ptr failure;
};

ParsedSubtitleFile readAndParseSubtitleFile(const QString &path) {
  ParsedSubtitleFile out;
  try {
    const QString text = readSubtitleTextNow(path);
    const qsizetype dot = path.lastIndexOf(u'.');
    std::optional<SubtitleTextFormat> format = subtitleFormatFromExtension(dot >= 0 ? path.mid(dot + 1) : path);
    if (!format) {
      format = detectSubtitleFormat(text);
    }
    if (!format) {
      throw SubtitleJobError(QStringLiteral("暂不支持这种字幕格式"), QStringLiteral("MT_FORMAT_UNSUPPORTED"));
    }
    out.cues = parseSubtitleText(text, *format);
  } catch (...) {
    out.failure = std::current_exception();
  }
  return out;
}

}  // namespace

QCoro::Task<QList<SubtitleCue>> loadSourceCues(QString key, SubtitleTrack track, QString mediaPath,
                                               const SubtitleMtCache &cache, EmbeddedSubtitleExtractor &extractor,
                                               const AppLogger &logger) {
  const QString path = track.path.value_or(QString());
  if (!path.trimmed().isEmpty()) {
    // A large file (a 20 MB karaoke script) takes the better part of a second to read and parse: on the
    // pool, so the window keeps answering.
    QFuture<ParsedSubtitleFile> job = QtConcurrent::run([path] { return readAndParseSubtitleFile(path); });
    ParsedSubtitleFile parsed = co_await job;
    if (parsed.failure) {
      std::rethrow_exception(parsed.failure);
    }
    co_return std::move(parsed.cues);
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
    if (!cues.isEmpty()) {
      // Not awaited: the cache only spares the next run an extraction.
      cache.writeSourceCuesNow(key, index, cues);
    }
    co_return cues;
  }
  throw SubtitleJobError(QStringLiteral("这条字幕无法读取内容"), QStringLiteral("MT_SOURCE_UNREADABLE"));
}

}  // namespace ovra
