#pragma once

#include "app/player/domain/player_subtitle_detector.h"
#include "app/subtitles/domain/subtitle_service.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QHash>

#include <memory>

namespace ovra {

// Every subtitle track the app has detected or added, by id. Ids name a file ("local:" + path) or an
// embedded stream, so a later detection of the same id describes the same track.
class SubtitleTrackBook {
 public:
  void remember(const SubtitleCatalog &catalog);
  void remember(const SubtitleTrack &track);
  // The page's catalog with each track as last remembered here.
  SubtitleCatalog resolve(const SubtitleCatalog &catalog) const;

 private:
  QHash<QString, SubtitleTrack> tracks_;
};

// The page's subtitle detection: SubtitleService over the session's file, remembered in the book.
class SubtitleCatalogDetector final : public PlayerSubtitleDetector {
 public:
  SubtitleCatalogDetector(std::shared_ptr<SubtitleService> service, std::shared_ptr<SubtitleTrackBook> book);
  QCoro::Task<Result<SubtitleCatalog>> detect(PlayerStreamSession session) override;

 private:
  std::shared_ptr<SubtitleService> service_;
  std::shared_ptr<SubtitleTrackBook> book_;
};

}  // namespace ovra
