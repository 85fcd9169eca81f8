#pragma once

#include "app/subtitles/domain/subtitle_cue.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace ovra {

// The text formats of subtitle files: telling them apart and reading their cues. Pure functions: what
// they cannot read they skip, and they never fail. Each parser makes one pass over the text.

// "srt", ".ASS", " vtt " → the format; anything else (including "sub") → none.
std::optional<SubtitleTextFormat> subtitleFormatFromExtension(QStringView extension);
// From the content: a "WEBVTT" header, then ASS markers, then an SRT arrow within the first 4096 characters.
std::optional<SubtitleTextFormat> detectSubtitleFormat(QStringView text);
// The first byte-order mark removed and every line end made "\n".
QString normalizeSubtitleText(QStringView text);

QList<SubtitleCue> parseSubtitleText(QStringView text, SubtitleTextFormat format);
QList<SubtitleCue> parseSrt(QStringView text);
QList<SubtitleCue> parseAss(QStringView text);
QList<SubtitleCue> parseVtt(QStringView text);

// "ja", "ko", "ru", "zh", "en" from the scripts of the first 4000 code points of the cues, or none.
std::optional<QString> guessCueLanguage(const QList<SubtitleCue> &cues);

}  // namespace ovra
