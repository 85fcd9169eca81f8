#pragma once

#include "app/player/domain/player_downloads_port.h"
#include "app/player/domain/player_subtitle_detector.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/windows_player.h"
#include "app/shell/container/providers.h"

#include <functional>
#include <memory>

namespace ovra {

struct FeatureHooks;

// The player's entries of the service container: the backend over libmpv, the service over it, the
// readiness check, and the two narrow ports the page uses of downloads and subtitles.
extern const ValueProvider<std::shared_ptr<WindowsPlayer>> nativePlayerProvider;
extern const ValueProvider<std::shared_ptr<PlayerService>> playerServiceProvider;
extern const ValueProvider<std::shared_ptr<StreamingReadiness>> streamingReadinessProvider;
// The port over downloads' streaming controller, scheduler and task rows.
extern const ValueProvider<std::shared_ptr<PlayerDownloadsPort>> playerDownloadsPortProvider;
// The subtitles feature's detection (playerSubtitleHooks().detector); none while it is not installed, so
// files open with an empty catalog.
extern const ValueProvider<std::shared_ptr<PlayerSubtitleDetector>> playerSubtitleDetectorProvider;

class PlayerPage;
class AppRouter;
class ServiceContainer;

// The subtitles feature's part of the page, installed at module start: the detection behind
// playerSubtitleDetectorProvider, and what it adds to every page the route builds (its panel and
// actions). Without them files open with an empty catalog and the page has no subtitle panel.
struct PlayerSubtitleHooks {
  std::function<std::shared_ptr<PlayerSubtitleDetector>(ProviderRef &)> detector;
  std::function<void(PlayerPage &page, AppRouter &router, ServiceContainer &container)> attach;
};
PlayerSubtitleHooks &playerSubtitleHooks();

// Registers "/player" with the shell.
void registerPlayerFeature(FeatureHooks &hooks);

}  // namespace ovra
