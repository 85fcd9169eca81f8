/*
 * Numbers the loadable subtitle tracks of a catalog for the player and keeps the way back from a
 * player track id to its catalog track. The file list and the map are filled together, so position
 * and id agree.
 */
#include "app/player/page/player_track_map.h"

namespace ovra {

PageTrackMap PageTrackMap::build(const PlayerSubtitleCatalog &catalog) {
  PageTrackMap map;
  for (const PlayerCatalogTrack &track : catalog.tracks) {
    if (track.isBitmap || track.path.isEmpty()) {
      continue;
    }
    // The size before the append is the file's position. With a bitmap track, a.srt and b.ass, the
    // bitmap is skipped and the files become "ext:0" and "ext:1".
    const QString playerId = QStringLiteral("ext:") + QString::number(map.files.size());
    map.files.append({track.path, track.language.isEmpty() ? std::nullopt : std::optional<QString>(track.language),
                      track.label});
    map.tracksByPlayerId.insert(playerId, track);
  }
  return map;
}

std::optional<QString> PageTrackMap::playerIdOf(const QString &catalogTrackId) const {
  for (auto it = tracksByPlayerId.begin(); it != tracksByPlayerId.end(); ++it) {
    // Searches by value, as the map is keyed by player id. A skipped track gives no result.
    if (it.value().id == catalogTrackId) {
      return it.key();
    }
  }
  return std::nullopt;
}

QList<NativeExternalSubtitle> PageTrackMap::externalSubtitles() const {
  QList<NativeExternalSubtitle> out;
  for (const PageSubtitleFile &file : files) {
    out.append({file.path, file.language, file.label});
  }
  return out;
}

}  // namespace ovra
