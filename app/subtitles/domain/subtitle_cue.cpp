/*
 * Builds the texts that describe cues and formats, with the cue description taking both its times
 * from the duration formatter. Everything is computed from the arguments and no state is kept.
 */
#include "app/subtitles/domain/subtitle_cue.h"

namespace ovra {

QString durationText(std::chrono::microseconds d) {
  qint64 us = d.count();
  QString sign;
  // The sign is taken off first because integer division and remainder would otherwise put a minus
  // in every field; -1.5 s becomes "-0:00:01.500000".
  if (us < 0) {
    sign = QStringLiteral("-");
    us = -us;  // a duration of INT64_MIN is not a time any parser gives
  }
  const qint64 hours = us / 3'600'000'000LL;
  const qint64 minutes = (us / 60'000'000LL) % 60;
  const qint64 seconds = (us / 1'000'000LL) % 60;
  const qint64 fraction = us % 1'000'000LL;
  return sign + QStringLiteral("%1:%2:%3.%4")
                    .arg(hours)
                    .arg(minutes, 2, 10, QChar(u'0'))
                    .arg(seconds, 2, 10, QChar(u'0'))
                    .arg(fraction, 6, 10, QChar(u'0'));
}

// Gives the length, not the text; size() counts UTF-16 units, so a character outside the basic
// plane counts as two.
QString SubtitleCue::toString() const {
  return QStringLiteral("SubtitleCue(%1~%2, original=%3chars, translated=%4)")
      .arg(durationText(start), durationText(end))
      .arg(text.size())
      .arg(translation ? QStringLiteral("true") : QStringLiteral("false"));
}

QString subtitleTextFormatName(SubtitleTextFormat format) {
  switch (format) {
    case SubtitleTextFormat::srt:
      return QStringLiteral("srt");
    case SubtitleTextFormat::ass:
      return QStringLiteral("ass");
    case SubtitleTextFormat::ssa:
      return QStringLiteral("ssa");
    case SubtitleTextFormat::vtt:
      return QStringLiteral("vtt");
  }
  // Reached only by a value outside the enumerators.
  return {};
}

QString toString(SubtitleTextFormat format) {
  return QStringLiteral("SubtitleTextFormat.") + subtitleTextFormatName(format);
}

}  // namespace ovra
