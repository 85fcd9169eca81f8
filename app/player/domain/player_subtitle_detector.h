#pragma once

#include "app/core/result.h"
#include "app/player/domain/player_downloads_port.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <qcoro/qcorotask.h>

namespace ovra {

// Finds the subtitle tracks of a session's file. The subtitles feature's detection stands behind it;
// without one, files open with an empty catalog.
class PlayerSubtitleDetector {
 public:
  virtual ~PlayerSubtitleDetector() = default;
  virtual QCoro::Task<Result<SubtitleCatalog>> detect(PlayerStreamSession session) = 0;
};

}  // namespace ovra
