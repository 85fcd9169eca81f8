#include "app/account/ui/pages/user_scoped_reset.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/shell/container/app_providers.h"

namespace ovra {

void resetUserScopedState(ServiceContainer &container) {
  // The held statement and the hint go first: the providers rebuilt below must not see the previous
  // user's rights. A holder that cannot be built (no database yet) holds nothing to forget.
  try {
    container.read(serverEntitlementHolderProvider)->clear();
  } catch (...) {
  }
  try {
    container.read(membershipHintHolderProvider)->clear();
  } catch (...) {
  }
  invalidateUserScopedProviders(container);
}

}  // namespace ovra
