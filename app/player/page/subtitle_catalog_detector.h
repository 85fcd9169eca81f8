#pragma once

#include "app/player/page/player_track_map.h"
#include "app/player/subtitles/subtitle_service.h"
#include "app/player/subtitles/subtitle_track.h"

#include <QHash>

#include <memory>

namespace ovra {

// Every subtitle track the app has detected or added, by id. The page keeps only what it hands to the
// player (id, path, language, label); the subtitle side reads the whole track back from here. Ids name
// a file ("local:" + path) or an embedded stream, so a later detection of the same id describes the same
// track.
class SubtitleTrackBook {
 public:
  void remember(const SubtitleCatalog &catalog);
  void remember(const SubtitleTrack &track);
  // The page's catalog as the subtitle side sees it.
  SubtitleCatalog resolve(const PlayerSubtitleCatalog &catalog) const;

 private:
  QHash<QString, SubtitleTrack> tracks_;
};

// What the page keeps of a catalog.
PlayerSubtitleCatalog projectSubtitleCatalog(const SubtitleCatalog &catalog);

// The page's subtitle detection: SubtitleService over the session's file, remembered in the book.
class SubtitleCatalogDetector final : public PlayerSubtitleDetector {
 public:
  SubtitleCatalogDetector(std::shared_ptr<SubtitleService> service, std::shared_ptr<SubtitleTrackBook> book);
  QCoro::Task<Result<PlayerSubtitleCatalog>> detect(PlayerStreamSession session) override;

 private:
  std::shared_ptr<SubtitleService> service_;
  std::shared_ptr<SubtitleTrackBook> book_;
};

}  // namespace ovra
