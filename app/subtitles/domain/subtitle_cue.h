#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace ovra {

// One timed subtitle line: what the parsers read from a file and what the AI runs write. Times are
// microseconds from the start of the media; the end is not checked against the start.
struct SubtitleCue {
  std::chrono::microseconds start{0};
  std::chrono::microseconds end{0};
  QString text;                        // lines separated by "\n"
  std::optional<QString> translation;  // none for parsed cues

  // SubtitleCue(0:00:01.000000~0:00:02.500000, original=5chars, translated=false)
  QString toString() const;
  bool operator==(const SubtitleCue &) const = default;
};

// The text formats the parsers read.
enum class SubtitleTextFormat { srt, ass, ssa, vtt };

QString subtitleTextFormatName(SubtitleTextFormat format);
// "SubtitleTextFormat.srt"
QString toString(SubtitleTextFormat format);

// H:MM:SS.ffffff, hours unpadded; a negative duration keeps its sign.
QString durationText(std::chrono::microseconds d);

}  // namespace ovra
