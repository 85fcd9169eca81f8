#pragma once
// Where a resource's page lives: a resource in the vault is only ever opened behind the vault gate.

#include <QString>

namespace ovra {

class AppRouter;
struct Resource;

// "/cloud/resource/" + the id percent-encoded as one path segment ("guest:" ids too).
QString resourcePageRoute(const QString &resourceId);
// "/vault/resource/" + the encoded id.
QString vaultResourcePageRoute(const QString &resourceId);
// The page of a resource as the user may see it: the vault's page when it is in the vault.
QString resourceRouteFor(const Resource &resource);

// Opens a page over the current one when the user is on one of the shell's tabs, else goes there.
void openResourceRoute(AppRouter &router, const QString &location);
// Closes the current page and shows location in its place.
void replaceWithRoute(AppRouter &router, const QString &location);

}  // namespace ovra
