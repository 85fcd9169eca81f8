#pragma once
// The growth programme as the service container builds it, and its user-scoped values.

#include "app/core/container/providers.h"
#include "app/growth/domain/core/growth_service.h"
#include "app/growth/domain/core/recall_service.h"

#include <memory>
#include <optional>
#include <vector>

namespace ovra {

extern const ValueProvider<std::shared_ptr<GrowthRepository>> growthRepositoryProvider;
extern const ValueProvider<std::shared_ptr<GrowthService>> growthServiceProvider;
extern const ValueProvider<std::shared_ptr<RecallService>> recallServiceProvider;
extern const ValueProvider<std::shared_ptr<LifecycleService>> lifecycleServiceProvider;

// The signed-in user's profile and task list; a failed load is the value's error.
extern const FutureProvider<GrowthProfile> growthProfileProvider;
extern const FutureProvider<std::vector<GrowthTask>> growthTasksProvider;
// Never an error: a failed load gives an empty list, or none.
extern const FutureProvider<std::vector<RecallTask>> recallTasksProvider;
extern const FutureProvider<std::optional<LifecycleProfile>> lifecycleProfileProvider;

}  // namespace ovra
