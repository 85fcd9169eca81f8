#pragma once

#include "app/subtitles/domain/asr_segment.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace ovra {

// Milliseconds of speech per language code, in the order the codes were first seen.
using SpeechByLanguage = std::vector<std::pair<QString, qint64>>;

// "EN-us" → "en", "zh_Hans" → "zh", "cmn" → "zh"; a code outside the recogniser's five languages → none.
std::optional<QString> normalizeAsrLanguage(const std::optional<QString> &code);
// The language most segments of one recognised window speak (ties: more speech, then first seen).
std::optional<QString> chunkLanguage(const QList<AsrSegment> &segments);
// The code with the most milliseconds; the empty code for an empty map.
QString languageWithMostSpeech(const SpeechByLanguage &speech);
// One vote per window; a tie goes to the code first in code-unit order. Without votes, the speech map.
QString majorityLanguage(const QList<QList<AsrSegment>> &windows, const SpeechByLanguage &speechByLanguage);

// Lower-cased words: runs of Latin, Cyrillic and digit characters, and each CJK character on its own.
QStringList tokenizeSubtitleWords(QStringView text);
// One line without music marks, sound descriptions and filler; the empty text when nothing worth
// showing is left.
QString cleanSubtitleLine(QStringView text);

// "D:\v\a.mkv" → "a.zh.srt"
QString zhSrtFileName(const QString &videoPath);
// "D:\v\a.mkv" → "D:\v\a.zh.srt", keeping the video path's own separators.
QString zhSrtPathBesideVideo(const QString &videoPath);
// Lower-cased, every run outside [a-z0-9.-] made one "-", hyphens trimmed from both ends.
QString cacheKeySlug(QStringView text);
// The same without the trimming.
QString cacheKeySlugUntrimmed(QStringView text);
// "w12.json" is the file of one recognised window.
bool isWindowFileName(const QString &fileName);

}  // namespace ovra
