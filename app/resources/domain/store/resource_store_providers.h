#pragma once
// The resource store as the service container builds it, and the signed-in user's cloud list.

#include "app/resources/domain/store/resource_repository.h"
#include "app/core/container/providers.h"

#include <memory>
#include <vector>

namespace ovra {

struct FeatureHooks;

extern const ValueProvider<std::shared_ptr<ResourcesApi>> resourcesApiProvider;
extern const ValueProvider<std::shared_ptr<ResourceRepository>> resourceRepositoryProvider;
// The cloud page's list: the 50 most recently updated resources outside the vault. User-scoped.
extern const FutureProvider<std::vector<Resource>> cloudResourcesProvider;

// Puts the store's user-scoped providers in the places the shell keeps for them, and gives the task
// service its adapter over the repository.
void installResourceStoreHooks(FeatureHooks &hooks);

}  // namespace ovra
