#pragma once
// The server sync and its statement endpoint in the service container.

#include "app/account/domain/rights/entitlement_api.h"
#include "app/account/domain/rights/server_sync.h"
#include "app/core/container/providers.h"

#include <memory>

namespace ovra {

extern const ValueProvider<std::shared_ptr<EntitlementApi>> entitlementApiProvider;
// Refreshes the session through the account's auth service (the shell's session-refresh hook).
extern const ValueProvider<std::shared_ptr<ServerSync>> serverSyncProvider;
// The outcome of the latest full pass.
extern const StreamProvider<ServerSyncOutcome> serverSyncOutcomeProvider;

}  // namespace ovra
