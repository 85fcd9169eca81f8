#pragma once

#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ovra {

// The track of a subtitle file the user or a translation put beside the video: "local:" + path, Chinese.
SubtitleTrack localSubtitleTrackFor(const QString &path);
bool isAsrGeneratedTrackId(const QString &id);
// A track a translation can read: a text file, or an embedded track with an index.
bool isReadableSourceTrack(const SubtitleTrack &track);
// The AI run's own output, or the video's own Chinese export (unless the resource shipped that file).
bool isOwnGeneratedTrack(const SubtitleTrack &track, const std::optional<QString> &videoPath,
                         const OwnExportCheck &isOwnExport);
// "en" 英语, "ja" 日语, "ko" 韩语, "ru" 俄语, "zh" 中文, any other code itself.
QString sourceLanguageLabel(const QString &code);
// The languages the source-language sheet offers, in order.
QStringList sourceLanguageChoices();

// The track a translation reads: the shown one when it is readable and not the app's own; else the first
// file track; else the first embedded track with an index.
std::optional<SubtitleTrack> chooseTranslationSourceTrack(const QList<SubtitleTrack> &tracks,
                                                          const std::optional<SubtitleTrack> &shownTrack,
                                                          const std::optional<QString> &videoPath,
                                                          const OwnExportCheck &isOwnExport);

// Why an entry cannot be deleted ("内嵌 / 资源自带的字幕无法删除"), or none when it can.
std::optional<QString> deleteRefusal(const SubtitleChoice &choice, const QString &videoPath);

// The catalog after a file was deleted: every track of that path gone; the shown track selected again
// when it is still there.
SubtitleCatalog catalogWithout(const SubtitleCatalog &catalog, const QString &deletedPath,
                               const std::optional<SubtitleTrack> &previousTrack);

// The catalog with `track` appended last: without an earlier track of the same id and, when asked, without
// every AI-generated track; `track` is the one to select.
SubtitleCatalog catalogWithTrack(const SubtitleCatalog &catalog, const SubtitleTrack &track, bool replaceGenerated);

}  // namespace ovra
