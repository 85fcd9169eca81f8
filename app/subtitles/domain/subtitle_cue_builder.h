#pragma once

#include "app/subtitles/domain/asr_segment.h"
#include "app/subtitles/domain/subtitle_cue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace ovra {

// Turns recognised segments into readable cues: cleaned, repeats folded, fragments merged into cues of
// at most 7 s, each clipped before the next and split into short pieces.
QList<SubtitleCue> cuesFromAsrSegments(const QList<AsrSegment> &segments);
// Pieces of at most 14 code points for CJK text, 32 otherwise, cut after punctuation or at a space.
QStringList splitCueText(const QString &text);
// One cue per piece of the text, laid back to back over [startMs, endMs] by length.
QList<SubtitleCue> cuesForText(qint64 startMs, qint64 endMs, const QString &text);
// Shares of `total` by weight, each at least `minimum` while that fits; integer arithmetic.
std::vector<qint64> allocatePieceDurations(const std::vector<qint64> &weights, qint64 total, qint64 minimum);
// Joined directly where either side is CJK, with one space otherwise.
QString joinSubtitleFragments(const QString &a, const QString &b);

// SRT text of the cues: the translation line, then the source line when bilingual; cues with nothing to
// write are skipped and take no number.
QString buildSrt(const QList<SubtitleCue> &cues, bool bilingual);
// HH:MM:SS,mmm (hours at least two digits); a negative duration is 00:00:00,000.
QString formatSrtTime(std::chrono::microseconds d);

}  // namespace ovra
