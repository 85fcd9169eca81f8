#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles/domain/embedded_subtitle_extractor.h"
#include "app/subtitles/domain/subtitle_cue.h"
#include "app/subtitles/domain/subtitle_track.h"
#include "app/subtitles_ai/domain/subtitle_mt_cache.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace ovra {

// The cues of the track a translation reads: a file track read and parsed (its extension names the
// format, else its content), an embedded track from the cache or the extractor. Ends with a
// SubtitleJobError for an unknown format, a failed extraction or a track with neither; a file that
// cannot be read raises its own error.
QCoro::Task<QList<SubtitleCue>> loadSourceCues(QString key, SubtitleTrack track, QString mediaPath,
                                               const SubtitleMtCache &cache, EmbeddedSubtitleExtractor &extractor,
                                               const AppLogger &logger);

}  // namespace ovra
