/*
 * Ties the catalog's subtitle tracks to the ids the player reports for them, and merges both views
 * into the subtitle menu. buildPlayerSubtitleTracks picks the files for an open and append numbers
 * them; nativeSubtitles turns the same list into the form the player takes. buildSubtitleChoices
 * later looks up the ids of the player's track set in that map, so it needs the map built for the
 * current open.
 */
#include "app/player/domain/player_track_map.h"

#include "app/subtitles/domain/subtitle_language.h"

#include <QSet>

namespace ovra {

std::optional<SubtitleTrack> PlayerTrackMap::trackFor(const QString &playerTrackId) const {
  for (const auto &[id, track] : entries_) {
    if (id == playerTrackId) {
      return track;
    }
  }
  return std::nullopt;
}

// Entries are scanned in hand-over order, so with a repeated catalog id the first one wins.
std::optional<QString> PlayerTrackMap::playerIdOfTrack(const QString &trackId) const {
  for (const auto &[id, track] : entries_) {
    if (track.id == trackId) {
      return id;
    }
  }
  return std::nullopt;
}

QList<NativeExternalSubtitle> PlayerTrackMap::nativeSubtitles() const {
  QList<NativeExternalSubtitle> out;
  for (const PlayerSubtitleFile &file : files_) {
    out.append(file.toNative());
  }
  return out;
}

void PlayerTrackMap::append(PlayerSubtitleFile file, SubtitleTrack track) {
  // The size is read before the file is added, so the first file gets "ext:0" and the second
  // "ext:1". Appending the file first would shift the ids by one.
  entries_.append({QStringLiteral("ext:%1").arg(files_.size()), std::move(track)});
  files_.append(std::move(file));
}

PlayerTrackMap buildPlayerSubtitleTracks(const SubtitleCatalog &catalog) {
  PlayerTrackMap map;
  for (const SubtitleTrack &track : catalog.tracks) {
    // A skipped track uses up no number: with tracks A (path), B (bitmap) and C (path), A becomes
    // "ext:0" and C "ext:1".
    if (track.isBitmap || !track.path || track.path->isEmpty()) {
      continue;
    }
    map.append(
        PlayerSubtitleFile{
            *track.path, track.language.isEmpty() ? std::nullopt : std::optional<QString>(track.language), track.name},
        track);
  }
  return map;
}

QList<SubtitleChoice> buildSubtitleChoices(const SubtitleCatalog &catalog, const PlayerTrackMap &playerTracks,
                                           const NativePlayerTrackSet &trackSet) {
  QList<SubtitleChoice> choices;
  QSet<QString> seen;
  bool anyEmbedded = false;
  for (const NativePlayerTrack &native : trackSet.tracks) {
    seen.insert(native.id);
    const std::optional<SubtitleTrack> mapped = playerTracks.trackFor(native.id);
    const bool embedded = native.source == NativeSubtitleSource::embedded;
    anyEmbedded = anyEmbedded || embedded;
    SubtitleChoice choice;
    // A loaded entry carries the player's track id, while the two groups further down carry the
    // catalog id.
    choice.id = native.id;
    if (!native.label.isEmpty()) {
      choice.title = native.label;
    } else if (mapped && !mapped->name.isEmpty()) {
      choice.title = mapped->name;
    } else {
      choice.title = subtitleLanguageName(native.language);
      if (choice.title.isEmpty()) {
        choice.title = QStringLiteral("字幕");
      }
    }
    if (embedded) {
      choice.sourceLabel = subtitleSourceLabel(SubtitleSourceType::embedded);
      choice.sourceType = SubtitleSourceType::embedded;
    } else {
      // The label knows just two kinds here, while sourceType keeps the mapped track's own source;
      // a file without a map entry counts as local in both.
      const bool torrent = mapped && mapped->source == SubtitleSourceType::torrent;
      choice.sourceLabel = subtitleSourceLabel(torrent ? SubtitleSourceType::torrent : SubtitleSourceType::local);
      choice.sourceType = mapped ? mapped->source : SubtitleSourceType::local;
    }
    choice.languageLabel = subtitleLanguageName(native.language);
    const QString format = native.format.toUpper();
    choice.formatLabel = format == u"UNKNOWN" ? QString() : format;
    choice.isBitmap = native.isBitmap;
    choice.isForced = native.isForced;
    choice.selected = trackSet.selectedId == native.id || native.selected;
    choice.loaded = true;
    choice.path = mapped ? mapped->path : std::nullopt;
    choices.append(std::move(choice));
  }
  for (const auto &[playerId, track] : playerTracks.entries()) {
    if (seen.contains(playerId)) {
      continue;
    }
    SubtitleChoice choice;
    choice.id = track.id;
    choice.title = track.name;
    choice.sourceLabel = subtitleSourceLabel(track.source == SubtitleSourceType::torrent ? SubtitleSourceType::torrent
                                                                                         : SubtitleSourceType::local);
    choice.languageLabel = subtitleLanguageName(track.language);
    choice.formatLabel = subtitleFormatName(track.format).toUpper();
    choice.reason = QStringLiteral("播放器尚未加载该字幕");
    choice.sourceType = track.source;
    choice.path = track.path;
    choices.append(std::move(choice));
  }
  // One embedded track from the player is enough to leave out the catalog's embedded ones: the two
  // id sets are not matched here, so the same track could be listed twice.
  if (anyEmbedded) {
    return choices;
  }
  for (const SubtitleTrack &track : catalog.tracks) {
    if (track.source != SubtitleSourceType::embedded) {
      continue;
    }
    SubtitleChoice choice;
    choice.id = track.id;
    choice.title = track.name;
    choice.sourceLabel = subtitleSourceLabel(SubtitleSourceType::embedded);
    choice.languageLabel = subtitleLanguageName(track.language);
    choice.formatLabel = subtitleFormatName(track.format).toUpper();
    choice.isBitmap = track.isBitmap;
    choice.isForced = track.isForced;
    choice.reason = QStringLiteral("播放器尚未加载内嵌字幕");
    choice.sourceType = SubtitleSourceType::embedded;
    choices.append(std::move(choice));
  }
  return choices;
}

}  // namespace ovra
