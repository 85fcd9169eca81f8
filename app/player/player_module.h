#pragma once

#include "app/player/domain/player_subtitle_detector.h"
#include "app/core/container/providers.h"

#include <functional>
#include <memory>

namespace ovra {

struct FeatureHooks;
class PlayerPage;
class AppRouter;
class ServiceContainer;

// The subtitles' part of the page, installed at module start: the detection behind
// playerSubtitleDetectorProvider, and what it adds to every page the route builds (its panel and
// actions). Without them files open with an empty catalog and the page has no subtitle panel.
struct PlayerSubtitleHooks {
  std::function<std::shared_ptr<PlayerSubtitleDetector>(ProviderRef &)> detector;
  std::function<void(PlayerPage &page, AppRouter &router, ServiceContainer &container)> attach;
};
PlayerSubtitleHooks &playerSubtitleHooks();

// The subtitles' detection (playerSubtitleHooks().detector); none while it is not installed, so files
// open with an empty catalog.
extern const ValueProvider<std::shared_ptr<PlayerSubtitleDetector>> playerSubtitleDetectorProvider;

// Registers "/player" with the shell.
void installPlayer(FeatureHooks &hooks);

}  // namespace ovra
