#pragma once

namespace ovra {

class ServiceContainer;

// Drops every cached value that belongs to the signed-in account, at once and without waiting for
// anything to reload: the user-scoped providers in their fixed order. Watched ones rebuild at once for
// the new (or no) user, the others on their next read. Running it twice leaves the same state as once.
void resetUserScopedState(ServiceContainer &container);

}  // namespace ovra
