#pragma once

#include "app/core/container/providers.h"
#include "app/player/domain/player_downloads_port.h"
#include "app/player/domain/player_service.h"
#include "app/player/domain/readiness/streaming_readiness.h"
#include "app/player/domain/windows_player.h"

#include <memory>

namespace ovra {

// The player's entries of the service container: the backend over libmpv, the service over it, the
// readiness check, and the narrow port the page uses of downloads.
extern const ValueProvider<std::shared_ptr<WindowsPlayer>> nativePlayerProvider;
extern const ValueProvider<std::shared_ptr<PlayerService>> playerServiceProvider;
extern const ValueProvider<std::shared_ptr<StreamingReadiness>> streamingReadinessProvider;
// The port over downloads' streaming controller, scheduler and task rows.
extern const ValueProvider<std::shared_ptr<PlayerDownloadsPort>> playerDownloadsPortProvider;

}  // namespace ovra
