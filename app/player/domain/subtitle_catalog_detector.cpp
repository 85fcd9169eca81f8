/*
 * Runs subtitle detection for a playback session and keeps the tracks it finds in a shared book,
 * keyed by id, from which a catalog can later be brought up to date. A success goes into the book
 * before the caller gets it, while a failure leaves the book as it was. Resolving reads the same
 * book and changes only its own copy of the catalog.
 */
#include "app/player/domain/subtitle_catalog_detector.h"

namespace ovra {

void SubtitleTrackBook::remember(const SubtitleCatalog &catalog) {
  for (const SubtitleTrack &track : catalog.tracks) {
    remember(track);
  }
  if (catalog.autoSelected) {
    remember(*catalog.autoSelected);
  }
}

void SubtitleTrackBook::remember(const SubtitleTrack &track) { tracks_.insert(track.id, track); }

SubtitleCatalog SubtitleTrackBook::resolve(const SubtitleCatalog &catalog) const {
  SubtitleCatalog out = catalog;
  for (SubtitleTrack &track : out.tracks) {
    // An id the book does not hold keeps the track the catalog came with.
    if (const auto it = tracks_.constFind(track.id); it != tracks_.constEnd()) {
      track = *it;
    }
  }
  if (out.autoSelected) {
    if (const auto it = tracks_.constFind(out.autoSelected->id); it != tracks_.constEnd()) {
      out.autoSelected = *it;
    }
  }
  return out;
}

SubtitleCatalogDetector::SubtitleCatalogDetector(std::shared_ptr<SubtitleService> service,
                                                 std::shared_ptr<SubtitleTrackBook> book)
    : service_(std::move(service)), book_(std::move(book)) {}

QCoro::Task<Result<SubtitleCatalog>> SubtitleCatalogDetector::detect(PlayerStreamSession session) {
  // These copies keep the service and the book alive across the await, even if the detector is
  // destroyed meanwhile.
  std::shared_ptr<SubtitleService> service = service_;
  std::shared_ptr<SubtitleTrackBook> book = book_;
  auto detection =
      service->detect(session.localPath, session.fileName, session.resourceId, session.resourceFileId, session.vault);
  const Result<SubtitleCatalog> found = co_await std::move(detection);
  if (found.isFailure()) {
    co_return Failure(found.error());
  }
  book->remember(found.value());
  co_return Success(SubtitleCatalog(found.value()));
}

}  // namespace ovra
