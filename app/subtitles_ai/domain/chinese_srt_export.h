#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles/domain/subtitle_cue.h"

#include <QDir>
#include <QList>
#include <QString>

#include <optional>

namespace ovra {

class SubtitleMtCache;

// Writes a Chinese SRT this app owns at a path and records it as its own export; none when the path
// holds a file the app did not write (or that changed since: it is the user's) or cannot be written.
std::optional<QString> writeOwnChineseSrt(const SubtitleMtCache &cache, const QString &path,
                                          const QList<SubtitleCue> &cues, bool bilingual, const AppLogger &logger);

// Exports "<video>.zh.srt" beside the video, or, where that place is taken by the user's own file or
// not writable, into the subtitles folder ("<video>.zh.srt", then "<video> (2).zh.srt", …). Throws the
// job error MT_EXPORT_FAILED when no place can be written.
QString exportChineseSrt(const SubtitleMtCache &cache, const QString &videoPath, const QDir &subtitlesDir,
                         const QList<SubtitleCue> &cues, bool bilingual, const AppLogger &logger);

// The export of a video that is still the app's own (it exists and matches what was written): beside
// the video first, then the subtitles folder's places in the same order.
std::optional<QString> findOwnChineseSrt(const SubtitleMtCache &cache, const QString &videoPath,
                                         const QDir &subtitlesDir);

}  // namespace ovra
