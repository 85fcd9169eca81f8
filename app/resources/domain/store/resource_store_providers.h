#pragma once
// The resource store as the service container builds it, and the signed-in user's cloud list.

#include "app/core/container/providers.h"
#include "app/resources/domain/store/resource_repository.h"

#include <memory>
#include <vector>

namespace ovra {

extern const ValueProvider<std::shared_ptr<ResourcesApi>> resourcesApiProvider;
extern const ValueProvider<std::shared_ptr<ResourceRepository>> resourceRepositoryProvider;
// The cloud page's list: the 50 most recently updated resources outside the vault. User-scoped.
extern const FutureProvider<std::vector<Resource>> cloudResourcesProvider;

}  // namespace ovra
