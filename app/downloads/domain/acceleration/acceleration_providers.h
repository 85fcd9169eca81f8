#pragma once
// Global acceleration in the service container and in the shell's hooks.

#include "app/downloads/domain/acceleration/acceleration_cards.h"
#include "app/downloads/domain/acceleration/acceleration_service.h"
#include "app/core/container/providers.h"

#include <memory>

namespace ovra {

struct FeatureHooks;

extern const ValueProvider<std::shared_ptr<AccelerationService>> accelerationServiceProvider;
extern const ValueProvider<std::shared_ptr<AccelerationCards>> accelerationCardsProvider;

// The start-up restore of the end time, and the scheduler told of acceleration while the shell keeps it.
void registerAccelerationHooks(FeatureHooks& hooks);

}  // namespace ovra
