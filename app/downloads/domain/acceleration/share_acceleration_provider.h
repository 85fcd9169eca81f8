#pragma once
// Share acceleration in the service container: started when built, disposed with the container.

#include "app/core/container/providers.h"
#include "app/downloads/domain/acceleration/share_acceleration.h"

namespace ovra {

extern const ValueProvider<std::shared_ptr<ShareAcceleration>> shareAccelerationProvider;

}  // namespace ovra
