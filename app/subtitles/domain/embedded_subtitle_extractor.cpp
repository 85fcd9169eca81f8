/*
 * Completes at once with a successful empty list, whatever track and path it gets.
 */
#include "app/subtitles/domain/embedded_subtitle_extractor.h"

namespace ovra {

QCoro::Task<Result<QList<SubtitleCue>>> NoEmbeddedSubtitleExtractor::extract(int, QString) {
  co_return Success(QList<SubtitleCue>());
}

}  // namespace ovra
