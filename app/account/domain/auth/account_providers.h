#pragma once

#include "app/account/domain/auth/account_repository.h"
#include "app/account/domain/auth/auth_service.h"
#include "app/core/container/providers.h"

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

extern const ValueProvider<std::shared_ptr<AccountRepository>> accountRepositoryProvider;
// Building it puts its refresh into the API client's refresh hook, so a 401 refreshes through it.
extern const ValueProvider<std::shared_ptr<AuthService>> authServiceProvider;
// The latest session status the auth service announced (login, registration, password reset or
// change, sign-out, a session refresh). Replays nothing from before it was built.
extern const StreamProvider<SessionRefreshStatus> sessionRefreshStatusProvider;
// The same provider under the name the downloads and resources pages know it by.
inline const StreamProvider<SessionRefreshStatus> &sessionStatusStreamProvider = sessionRefreshStatusProvider;
// The signed-in user's cached record, or none. Reads again after every announced status.
extern const FutureProvider<std::optional<User>> currentUserProvider;

// The current user through the container's repository; any failure counts as no user.
QCoro::Task<std::optional<User>> loadCurrentUser(ServiceContainer &container);

// What other features add to a successful sign-in. Filled at module start; each stays a no-op until its
// owner fills it.
struct AccountSignInHooks {
  // The vault's unlocked session belongs to whoever unlocked it: locked on every login or registration.
  std::function<void(ServiceContainer &)> lockVaultSession;
  // A pending invite code is bound to the account that just signed in; failures are swallowed.
  std::function<void(ServiceContainer &)> bindPendingInvite;
};
AccountSignInHooks &accountSignInHooks();

}  // namespace ovra
