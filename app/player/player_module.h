#pragma once

#include "app/core/container/providers.h"
#include "app/player/domain/player_subtitle_detector.h"
#include "app/player/ui/player_subtitle_ai.h"

#include <functional>
#include <memory>

namespace ovra {

struct FeatureHooks;
class AppRouter;
class ServiceContainer;

// The subtitles' part of the page, installed at module start: the detection behind
// playerSubtitleDetectorProvider, and the services of the subtitle side every page the route builds
// gets (its panel, sheets and AI row; player_subtitle_ai.h is the port the AI row comes through).
// Without them files open with an empty catalog and the page has no subtitle panel.
struct PlayerSubtitleHooks {
  std::function<std::shared_ptr<PlayerSubtitleDetector>(ProviderRef &)> detector;
  std::function<PlayerSubtitleServices(AppRouter &router, ServiceContainer &container)> services;
};
PlayerSubtitleHooks &playerSubtitleHooks();

// The subtitles' detection (playerSubtitleHooks().detector); none while it is not installed, so files
// open with an empty catalog.
extern const ValueProvider<std::shared_ptr<PlayerSubtitleDetector>> playerSubtitleDetectorProvider;

// Registers "/player" with the shell.
void installPlayer(FeatureHooks &hooks);

}  // namespace ovra
