/*
 * Runs subtitle detection for the page and translates between the full catalog and the reduced one
 * the page keeps. A successful detection is stored in the track book before its projection is
 * returned, so the page's ids can later be turned back into full tracks.
 */
#include "app/player/page/subtitle_catalog_detector.h"

namespace ovra {

void SubtitleTrackBook::remember(const SubtitleCatalog &catalog) {
  for (const SubtitleTrack &track : catalog.tracks) {
    remember(track);
  }
  // Stored last, so the auto-selected copy wins over a listed track with the same id.
  if (catalog.autoSelected) {
    remember(*catalog.autoSelected);
  }
}

void SubtitleTrackBook::remember(const SubtitleTrack &track) { tracks_.insert(track.id, track); }

SubtitleCatalog SubtitleTrackBook::resolve(const PlayerSubtitleCatalog &catalog) const {
  const auto trackFor = [this](const PlayerCatalogTrack &entry) {
    if (const auto it = tracks_.constFind(entry.id); it != tracks_.constEnd()) {
      return *it;
    }
    // Not seen here (a catalog the page built itself): a file track from what the page kept.
    SubtitleTrack track;
    track.id = entry.id;
    track.name = entry.label;
    track.language = entry.language;
    track.isBitmap = entry.isBitmap;
    // The projection writes a missing path as an empty string, so an empty one is left unset here.
    if (!entry.path.isEmpty()) {
      track.path = entry.path;
      track.format = subtitleFormatOfPath(entry.path);
    }
    return track;
  };
  SubtitleCatalog out;
  for (const PlayerCatalogTrack &entry : catalog.tracks) {
    out.tracks.append(trackFor(entry));
  }
  if (catalog.autoSelectedId) {
    for (const SubtitleTrack &track : out.tracks) {
      // Only a track in the list can become the selected one; an unknown id leaves the selection
      // empty.
      if (track.id == *catalog.autoSelectedId) {
        out.autoSelected = track;
      }
    }
  }
  return out;
}

PlayerSubtitleCatalog projectSubtitleCatalog(const SubtitleCatalog &catalog) {
  PlayerSubtitleCatalog out;
  for (const SubtitleTrack &track : catalog.tracks) {
    out.tracks.append(PlayerCatalogTrack{track.id, track.path.value_or(QString()), track.language, track.name,
                                         track.isBitmap});
  }
  if (catalog.autoSelected) {
    out.autoSelectedId = catalog.autoSelected->id;
  }
  return out;
}

SubtitleCatalogDetector::SubtitleCatalogDetector(std::shared_ptr<SubtitleService> service,
                                                 std::shared_ptr<SubtitleTrackBook> book)
    : service_(std::move(service)), book_(std::move(book)) {}

QCoro::Task<Result<PlayerSubtitleCatalog>> SubtitleCatalogDetector::detect(PlayerStreamSession session) {
  // The copies live in the coroutine's frame, so the service and the book survive the wait even if
  // the detector is destroyed meanwhile.
  std::shared_ptr<SubtitleService> service = service_;
  std::shared_ptr<SubtitleTrackBook> book = book_;
  auto detection = service->detect(session.localPath, session.fileName, session.resourceId, session.resourceFileId,
                                   session.vault);
  const Result<SubtitleCatalog> found = co_await std::move(detection);
  if (found.isFailure()) {
    co_return Failure(found.error());
  }
  // A failure has already returned, so the book keeps its earlier tracks untouched.
  book->remember(found.value());
  co_return Success(projectSubtitleCatalog(found.value()));
}

}  // namespace ovra
