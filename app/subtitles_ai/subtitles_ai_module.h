#pragma once

#include "app/core/container/providers.h"
#include "app/player/domain/subtitle_catalog_detector.h"
#include "app/subtitles/domain/subtitle_service.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"

#include <memory>

namespace ovra {

// The subtitles' entries of the service container: detection with its two providers, the book of
// detected tracks, and the two AI controllers' public face.
extern const ValueProvider<std::shared_ptr<SubtitleService>> subtitleServiceProvider;
extern const ValueProvider<std::shared_ptr<SubtitleTrackBook>> subtitleTrackBookProvider;
extern const ValueProvider<std::shared_ptr<SubtitleAsrController>> subtitleAsrControllerProvider;
extern const ValueProvider<std::shared_ptr<SubtitleMtController>> subtitleMtControllerProvider;

struct FeatureHooks;

// Installs the AI subtitles with the subtitle side of the player page: detection behind the page, the
// services of the subtitle panel and its AI row (through the player's PlayerSubtitleHooks) on every
// page the route builds, and the replay of both controllers' refunds after the start-up sync and after
// a login.
void installSubtitlesAi(FeatureHooks &hooks);

}  // namespace ovra
