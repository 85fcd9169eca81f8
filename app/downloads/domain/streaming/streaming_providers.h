#pragma once
// The streaming sessions in the service container.

#include "app/core/container/providers.h"
#include "app/downloads/domain/streaming/streaming_controller.h"

#include <memory>

namespace ovra {

// Lives with the container; while it lives the scheduler leaves the torrents of live sessions unlimited.
extern const ValueProvider<std::shared_ptr<StreamingController>> streamingControllerProvider;
// The current session map, then every published one.
extern const StreamProvider<StreamingSessions> sessionsStreamProvider;

}  // namespace ovra
