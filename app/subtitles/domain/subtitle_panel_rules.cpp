/*
 * Decides what the subtitle panel may do with its tracks: which one a translation reads, which
 * entries can be deleted, and how the catalog looks after a file is removed or added. The source
 * choice rests on two tests, whether a track is readable and whether the app produced it itself.
 * The catalog functions leave their input untouched and build a new catalog, so the caller has to
 * put the result in place of the old one.
 */
#include "app/subtitles/domain/subtitle_panel_rules.h"

#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_language.h"

namespace ovra {

SubtitleTrack localSubtitleTrackFor(const QString &path) {
  SubtitleTrack track;
  track.id = kLocalTrackPrefix + path;
  track.name = subtitlePathFileName(path);
  track.source = SubtitleSourceType::local;
  track.format = subtitleFormatByExtension(subtitlePathExtension(path));
  track.language = QStringLiteral("zh");
  track.path = path;
  return track;
}

bool isAsrGeneratedTrackId(const QString &id) { return id.startsWith(kAsrGeneratedTrackPrefix); }

// Bitmap tracks are refused first, even when they have a path. A track without a usable path
// passes only if it is embedded and its index is zero or more; a missing index counts as -1.
bool isReadableSourceTrack(const SubtitleTrack &track) {
  if (track.isBitmap) {
    return false;
  }
  if (track.path && !track.path->isEmpty()) {
    return true;
  }
  return track.source == SubtitleSourceType::embedded && track.embeddedIndex.value_or(-1) >= 0;
}

bool isOwnGeneratedTrack(const SubtitleTrack &track, const std::optional<QString> &videoPath,
                         const OwnExportCheck &isOwnExport) {
  if (isAsrGeneratedTrackId(track.id)) {
    return true;
  }
  // A track that came with the torrent is never treated as the app's own export, whatever its file
  // name. Without a path or a video there is nothing to compare.
  if (!track.path || !videoPath || track.source == SubtitleSourceType::torrent) {
    return false;
  }
  return isOwnChineseExport(*track.path, *videoPath, isOwnExport);
}

QString sourceLanguageLabel(const QString &code) {
  if (code == u"en") {
    return QStringLiteral("英语");
  }
  if (code == u"ja") {
    return QStringLiteral("日语");
  }
  if (code == u"ko") {
    return QStringLiteral("韩语");
  }
  if (code == u"ru") {
    return QStringLiteral("俄语");
  }
  if (code == u"zh") {
    return QStringLiteral("中文");
  }
  return code;
}

QStringList sourceLanguageChoices() {
  return {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("ru")};
}

std::optional<SubtitleTrack> chooseTranslationSourceTrack(const QList<SubtitleTrack> &tracks,
                                                          const std::optional<SubtitleTrack> &shownTrack,
                                                          const std::optional<QString> &videoPath,
                                                          const OwnExportCheck &isOwnExport) {
  // The shown track wins even when it is embedded and the list holds a text file.
  if (shownTrack && isReadableSourceTrack(*shownTrack) && !isOwnGeneratedTrack(*shownTrack, videoPath, isOwnExport)) {
    return shownTrack;
  }
  std::optional<SubtitleTrack> fallback;
  for (const SubtitleTrack &track : tracks) {
    if (isOwnGeneratedTrack(track, videoPath, isOwnExport) || track.isBitmap) {
      continue;
    }
    // A file track ends the search at once, while an embedded one is only remembered. With an
    // embedded track first and a file second, the file is returned.
    if (track.path && !track.path->isEmpty()) {
      return track;
    }
    if (!fallback && track.source == SubtitleSourceType::embedded && track.embeddedIndex.value_or(-1) >= 0) {
      fallback = track;
    }
  }
  return fallback;
}

std::optional<QString> deleteRefusal(const SubtitleChoice &choice, const QString &videoPath) {
  // The order matters: the path is tested for presence before it is dereferenced. The last test
  // refuses an entry whose path is the video itself, so that deleting a subtitle cannot remove the
  // video.
  const bool fixed = choice.sourceType == SubtitleSourceType::embedded ||
                     choice.sourceType == SubtitleSourceType::torrent || !choice.path || choice.path->isEmpty() ||
                     isSameSubtitlePath(*choice.path, videoPath);
  if (fixed) {
    return QStringLiteral("内嵌 / 资源自带的字幕无法删除");
  }
  return std::nullopt;
}

SubtitleCatalog catalogWithout(const SubtitleCatalog &catalog, const QString &deletedPath,
                               const std::optional<SubtitleTrack> &previousTrack) {
  SubtitleCatalog next;
  for (const SubtitleTrack &track : catalog.tracks) {
    if (track.path && isSameSubtitlePath(*track.path, deletedPath)) {
      continue;
    }
    next.tracks.append(track);
  }
  // The track is looked up by id among the survivors. If it was the deleted one, autoSelected
  // keeps its default value.
  if (previousTrack) {
    for (const SubtitleTrack &track : next.tracks) {
      if (track.id == previousTrack->id) {
        next.autoSelected = track;
        break;
      }
    }
  }
  return next;
}

SubtitleCatalog catalogWithTrack(const SubtitleCatalog &catalog, const SubtitleTrack &track, bool replaceGenerated) {
  SubtitleCatalog next;
  for (const SubtitleTrack &existing : catalog.tracks) {
    // A track with the same id is left out here and appended again below, so replacing a track
    // moves it to the end of the list and ids do not double.
    if (existing.id == track.id || (replaceGenerated && isAsrGeneratedTrackId(existing.id))) {
      continue;
    }
    next.tracks.append(existing);
  }
  next.tracks.append(track);
  next.autoSelected = track;
  return next;
}

}  // namespace ovra
