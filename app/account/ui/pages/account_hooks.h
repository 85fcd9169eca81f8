#pragma once

namespace ovra {

struct FeatureHooks;
class AppRouter;
class ServiceContainer;
struct AccountPageServices;

// Puts the account into the shell's hook table: the current user and the session status the shell
// follows, the session refresh and test, the user-state reset, the signed-out page, the "/login" and
// "/account/password" pages and the current user's place in the user-scoped list.
void installAccountHooks(FeatureHooks &hooks);

// What follows a successful login (false) or registration (true) for a container, none of it awaited:
// the analytics event, the user-state reset, the server sync (the rights values are rebuilt when its
// entitlement step succeeded), the user data reload, the subtitle refund replay and the invite binding.
void runSignInFollowUps(ServiceContainer &container, bool registered);

// An account page's services over a container and its router: the auth service read at each use, the
// container's timers, closing and pushing through the router.
AccountPageServices accountPageServices(ServiceContainer &container, AppRouter &router);

}  // namespace ovra
