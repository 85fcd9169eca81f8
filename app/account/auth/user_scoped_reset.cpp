/*
 * Resets user-bound state by passing the container on to invalidateUserScopedProviders.
 */
#include "app/account/auth/user_scoped_reset.h"

#include "app/shell/container/app_providers.h"

namespace ovra {

void resetUserScopedState(ServiceContainer &container)
{
  invalidateUserScopedProviders(container);
}

}  // namespace ovra
