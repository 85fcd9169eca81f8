#pragma once
// The import side of resources as the service container builds it, and the capacity summary.

#include "app/core/container/providers.h"
#include "app/resources/domain/import/guest_parse_limiter.h"
#include "app/resources/domain/import/resource_metadata_cache_api.h"
#include "app/resources/domain/import/resource_service.h"

#include <memory>

namespace ovra {

extern const ValueProvider<std::shared_ptr<ResourceMetadataCacheApi>> resourceMetadataCacheApiProvider;
extern const ValueProvider<std::shared_ptr<GuestParseLimiter>> guestParseLimiterProvider;
extern const ValueProvider<std::shared_ptr<CapacityService>> capacityServiceProvider;
extern const ValueProvider<std::shared_ptr<ResourceService>> resourceServiceProvider;
// The figures of the capacity screens; rebuilt whenever the cloud list is. User-scoped.
extern const FutureProvider<CapacitySummary> capacitySummaryProvider;

}  // namespace ovra
