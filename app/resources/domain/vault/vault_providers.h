#pragma once
// The vault's services as the service container builds them, and the signed-in user's vault list.

#include "app/core/container/providers.h"
#include "app/resources/domain/store/resource.h"
#include "app/resources/domain/vault/resource_edits.h"
#include "app/resources/domain/vault/vault_password_service.h"
#include "app/resources/domain/vault/vault_service.h"
#include "app/resources/domain/vault/vault_session.h"

#include <memory>
#include <vector>

namespace ovra {

extern const ValueProvider<std::shared_ptr<ResourceEdits>> resourceEditsProvider;
extern const ValueProvider<std::shared_ptr<VaultPasswordService>> vaultPasswordServiceProvider;
// Follows the app's lifecycle source from the moment it is built.
extern const ValueProvider<std::shared_ptr<VaultSession>> vaultSessionProvider;
extern const ValueProvider<std::shared_ptr<VaultService>> vaultServiceProvider;
// The vault list of the signed-in user. User-scoped.
extern const FutureProvider<std::vector<Resource>> vaultResourcesProvider;

}  // namespace ovra
