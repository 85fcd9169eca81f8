#pragma once

#include "app/core/json_qt.h"

#include <QList>
#include <QString>

#include <optional>

namespace ovra {

// Where a subtitle track comes from. Stored and sent by name.
enum class SubtitleSourceType { embedded, local, torrent };
QString subtitleSourceTypeName(SubtitleSourceType type);  // "embedded"
QString subtitleSourceLabel(SubtitleSourceType type);     // "内嵌字幕", "本机字幕", "资源字幕"

// The file formats a track can have, in this order. Stored and sent by name.
enum class SubtitleFormat { srt, ass, ssa, vtt, sub, unknown };
QString subtitleFormatName(SubtitleFormat format);
// The text lower-cased without its first "."; a name that is no format gives unknown.
SubtitleFormat subtitleFormatByExtension(const QString &extension);
// The format of the text after the path's last "." (the whole path when it has none).
SubtitleFormat subtitleFormatOfPath(const QString &path);

// A subtitle track of a media file. Ids: "local:" + path for files found, picked or downloaded with the
// resource; "asr-generated:" + path for the AI run's own output; embedded tracks keep their probe's ids.
struct SubtitleTrack {
  QString id;
  QString name;
  SubtitleSourceType source = SubtitleSourceType::local;
  SubtitleFormat format = SubtitleFormat::unknown;
  QString language;  // normalised code, empty when unknown
  std::optional<QString> path;
  std::optional<int> embeddedIndex;
  std::optional<QString> title;
  bool isBitmap = false;
  bool isForced = false;

  JsonMap toJson() const;
  // SubtitleTrack(local:/v/a.srt, local, en)
  QString toString() const;
  SubtitleTrack withLanguage(const QString &code) const;
  bool operator==(const SubtitleTrack &) const = default;
};

// A normalised language code with its display name.
struct SubtitleLanguage {
  QString code;
  QString name;

  QString toString() const;
  bool operator==(const SubtitleLanguage &) const = default;
};

// A subtitle file that may belong to the media file.
struct SubtitleCandidate {
  QString path;
  bool fromResource = false;  // a downloaded file of the same cloud resource

  QString toString() const;
  bool operator==(const SubtitleCandidate &) const = default;
};

struct SubtitleMatch {
  SubtitleCandidate candidate;
  QString language;  // code, or empty
  SubtitleFormat format = SubtitleFormat::unknown;
  int score = 0;

  QString toString() const;
  bool operator==(const SubtitleMatch &) const = default;
};

// What every provider receives.
struct SubtitleRequest {
  QString path;  // the media file
  QString title;
  QString resourceId;
  QString resourceFileId;
  QList<SubtitleCandidate> candidates;
  QStringList preferredLanguages;
  bool vaulted = false;  // only logged

  QString toString() const;
};

// The tracks found for a media file, and the one to select at play start.
struct SubtitleCatalog {
  QList<SubtitleTrack> tracks;
  std::optional<SubtitleTrack> autoSelected;

  static SubtitleCatalog empty() { return {}; }
  QString toString() const;
  bool operator==(const SubtitleCatalog &) const = default;
};

// One entry of the subtitle menu.
struct SubtitleChoice {
  QString id;  // the player's track id when loaded, else the catalog track id
  QString title;
  QString sourceLabel;
  QString languageLabel;
  QString formatLabel;
  bool isBitmap = false;
  bool isForced = false;
  bool selected = false;
  bool loaded = false;
  std::optional<QString> reason;  // why an entry that is not loaded cannot be chosen
  SubtitleSourceType sourceType = SubtitleSourceType::local;
  std::optional<QString> path;

  QString toString() const;
  bool operator==(const SubtitleChoice &) const = default;
};

// The track of a subtitle the AI run produced.
SubtitleTrack generatedSubtitleTrack(const QString &path, const QString &language, const QString &name);
inline const QString kAsrGeneratedTrackPrefix = QStringLiteral("asr-generated:");
inline const QString kLocalTrackPrefix = QStringLiteral("local:");

}  // namespace ovra
