/*
 * Text rules for what goes to the player and what comes back from it: locations become URIs, and
 * codec names, track ids and external files become short names and numbers.
 */
#include "app/player/domain/player_track_naming.h"

#include <QFileInfo>
#include <QUrl>

namespace ovra {

QString mediaUriFor(const QString &location) {
  const QString trimmed = location.trimmed();
  for (const char *scheme : {"http://", "https://", "file://", "rtsp://", "rtmp://"}) {
    if (trimmed.startsWith(QLatin1String(scheme))) {
      return trimmed;
    }
  }
  return QUrl::fromLocalFile(trimmed).toString(QUrl::FullyEncoded);
}

QString subtitleFormatForCodec(const std::optional<QString> &codec) {
  const QString lower = codec.value_or(QString()).toLower();
  // The first name contained in the codec wins, so "S_TEXT/ASS" gives "ass".
  for (const char *name : {"srt", "ass", "ssa", "vtt", "webvtt"}) {
    if (lower.contains(QLatin1String(name))) {
      return QLatin1String(name) == QLatin1String("webvtt") ? QStringLiteral("vtt") : QString::fromLatin1(name);
    }
  }
  return lower.isEmpty() ? QStringLiteral("unknown") : lower;
}

std::optional<int> externalTrackIndex(const QString &trackId) {
  if (!trackId.startsWith(QLatin1String("ext:"))) {
    return std::nullopt;
  }
  const QString digits = trackId.mid(4);
  if (digits.isEmpty()) {
    return std::nullopt;
  }
  // toInt alone would accept a sign, as in "ext:-1", so the digits are checked first. It still
  // reports a number too large for an int through ok; "ext:007" gives 7.
  for (const QChar c : digits) {
    if (c < u'0' || c > u'9') {
      return std::nullopt;
    }
  }
  bool ok = false;
  const int index = digits.toInt(&ok);
  return ok ? std::optional<int>(index) : std::nullopt;
}

QString externalTrackLabel(const NativeExternalSubtitle &subtitle) {
  const QString label = subtitle.label.trimmed();
  return label.isEmpty() ? QFileInfo(subtitle.path).fileName() : label;
}

}  // namespace ovra
