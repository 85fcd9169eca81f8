/*
 * Declares the container entries for the acceleration service and its cards; extern gives these
 * const objects one definition shared by all who include them.
 */
#pragma once
// Global acceleration in the service container.

#include "app/core/container/providers.h"
#include "app/downloads/domain/acceleration/acceleration_cards.h"
#include "app/downloads/domain/acceleration/acceleration_service.h"

#include <memory>

namespace ovra {

extern const ValueProvider<std::shared_ptr<AccelerationService>> accelerationServiceProvider;
extern const ValueProvider<std::shared_ptr<AccelerationCards>> accelerationCardsProvider;

}  // namespace ovra
