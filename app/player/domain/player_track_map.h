#pragma once

#include "app/player/domain/native_player_types.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace ovra {

// One subtitle file handed to the player at an open. Its player track id is "ext:" and its 0-based
// position in the handed-over list.
struct PlayerSubtitleFile {
  QString path;
  std::optional<QString> language;  // none when the track's language is empty
  QString label;                    // the track's name

  NativeExternalSubtitle toNative() const { return {path, language, label}; }
  bool operator==(const PlayerSubtitleFile &) const = default;
};

// The subtitle files of the current open and the catalog track behind each player track id.
class PlayerTrackMap {
 public:
  const QList<PlayerSubtitleFile> &files() const { return files_; }
  // (player track id, track) in the order the files were handed over.
  const QList<std::pair<QString, SubtitleTrack>> &entries() const { return entries_; }
  std::optional<SubtitleTrack> trackFor(const QString &playerTrackId) const;
  // The player track id whose entry holds a track with this catalog id.
  std::optional<QString> playerIdOfTrack(const QString &trackId) const;
  QList<NativeExternalSubtitle> nativeSubtitles() const;
  bool isEmpty() const { return files_.isEmpty(); }
  bool operator==(const PlayerTrackMap &) const = default;

  void append(PlayerSubtitleFile file, SubtitleTrack track);

 private:
  QList<PlayerSubtitleFile> files_;
  QList<std::pair<QString, SubtitleTrack>> entries_;
};

// In catalog order, every track that is no bitmap track and has a path becomes the next file.
PlayerTrackMap buildPlayerSubtitleTracks(const SubtitleCatalog &catalog);

// The entries of the subtitle menu: first what the player has loaded, then the files it has not
// loaded, then (while the player lists no embedded track) the catalog's embedded tracks.
QList<SubtitleChoice> buildSubtitleChoices(const SubtitleCatalog &catalog, const PlayerTrackMap &playerTracks,
                                           const NativePlayerTrackSet &trackSet);

}  // namespace ovra
